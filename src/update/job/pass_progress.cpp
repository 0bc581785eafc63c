/*
 * Keeps the pass's planned and arrived byte counts in atomics and turns them into the job's total
 * percent. Each File registers in running_ under mutex_ and moves the plan as kept, dropped or
 * surplus bytes appear.
 */
#include "update/job/pass_progress.h"

#include <algorithm>

namespace rivu {

PassProgress::PassProgress(TUpdateThreadParam& job, uint64_t plannedBytes)
    : job_(job), planned_(static_cast<int64_t>(plannedBytes)) {
  job_.BytesToDownload = plannedBytes;
  ShowTotal();
}

void PassProgress::Grow(int64_t bytes) {
  // fetch_add returns the old value, so adding bytes gives the new plan. A plan below 0 shows as
  // 0.
  const int64_t planned = planned_.fetch_add(bytes) + bytes;
  job_.BytesToDownload = static_cast<uint64_t>(std::max<int64_t>(planned, 0));
  ShowTotal();
}

void PassProgress::Arrived(uint64_t bytes) {
  arrived_ += bytes;
  ShowTotal();
}

void PassProgress::ShowTotal() {
  // Read in this order, each file's excess joins the plan before its bytes count as arrived:
  // the share stays within 100 % while several downloads write.
  const uint64_t arrived = arrived_.load();
  const int64_t planned = planned_.load();
  const double share =
      planned <= 0 ? 0.0 : static_cast<double>(arrived) / static_cast<double>(planned);
  job_.TotalPercent = static_cast<float>(std::min(share, 1.0) * 100.0);
}

void PassProgress::ShowLocked(const File& file) {
  current_ = &file;
  job_.SetCurrentFile(file.path_);
  job_.FilePercent = file.Percent();
}

PassProgress::File::File(PassProgress& pass, WideString path, uint64_t expectedBytes,
                         uint64_t plannedBytes)
    : pass_(pass), path_(std::move(path)), expected_(expectedBytes), planned_(plannedBytes) {
  std::lock_guard lock(pass_.mutex_);
  pass_.running_.push_back(this);
  pass_.ShowLocked(*this);
}

// Only the file being shown hands the display on, to the last of those still running.
PassProgress::File::~File() {
  std::lock_guard lock(pass_.mutex_);
  std::erase(pass_.running_, this);
  if (pass_.current_.load() != this) return;
  if (pass_.running_.empty()) {
    pass_.current_ = nullptr;
  } else {
    pass_.ShowLocked(*pass_.running_.back());
  }
}

float PassProgress::File::Percent() const {
  // An expected size of 0 divides by 1, and a negative count is taken as 0, so the bar stays
  // between 0 and 100.
  const double share = static_cast<double>(std::max<int64_t>(bytes_.load(), 0)) /
                       static_cast<double>(std::max<uint64_t>(expected_, 1));
  return static_cast<float>(std::min(share, 1.0) * 100.0);
}

// For example, expected 1000, planned 1000 and kept 400 give a rest of 600 and Grow(-400). With
// planned 0, as for a fallback, the plan grows by 600. Kept bytes at or above expected leave a
// rest of 0.
void PassProgress::File::Kept(uint64_t bytes) {
  bytes_ += static_cast<int64_t>(bytes);
  const uint64_t rest = expected_ - std::min(bytes, expected_);
  pass_.Grow(static_cast<int64_t>(rest) - static_cast<int64_t>(planned_));
  planned_ = rest;
  if (pass_.current_.load() == this) pass_.job_.FilePercent = Percent();
}

void PassProgress::File::Add(int64_t bytes) {
  bytes_ += bytes;
  if (bytes < 0) {
    // Dropped: they travel again.
    planned_ += static_cast<uint64_t>(-bytes);
    pass_.Grow(-bytes);
  } else {
    travelled_ += static_cast<uint64_t>(bytes);
    // For example, with planned 600, travelled reaching 700 grows the plan by 100 before those
    // bytes count as arrived. This keeps planned_ at least travelled_.
    if (travelled_ > planned_) {
      // More than expected (the manifest's size is a hint): the plan takes the excess first.
      pass_.Grow(static_cast<int64_t>(travelled_ - planned_));
      planned_ = travelled_;
    }
    pass_.Arrived(static_cast<uint64_t>(bytes));
  }
  if (pass_.current_.load() == this) pass_.job_.FilePercent = Percent();
}

void PassProgress::File::Done() {
  if (pass_.current_.load() == this) pass_.job_.FilePercent = 100;
}

void PassProgress::File::GiveUp() {
  pass_.Grow(-static_cast<int64_t>(planned_ - travelled_));
  planned_ = travelled_;
}

}  // namespace rivu
