/*
 * Keeps a pass's download progress in the job record. Each File adds its bytes to its own count
 * and to the pass's atomic total, and files register in running_ under the mutex, so the last one
 * started is shown and the one before it returns when it ends.
 */
#include "update/pass_progress.h"

#include <algorithm>

namespace rivu {

void PassProgress::Add(int64_t bytes) {
  // fetch_add returns the old count, hence "+ bytes"; a negative total counts as 0 and the share
  // stops at 100: 150 of 600 shows 25.
  const int64_t done = done_.fetch_add(bytes) + bytes;
  const double share =
      total_ == 0 ? 0.0
                  : static_cast<double>(std::max<int64_t>(done, 0)) / static_cast<double>(total_);
  job_.TotalPercent = static_cast<float>(std::min(share, 1.0) * 100.0);
}

void PassProgress::ShowLocked(const File& file) {
  current_ = &file;
  job_.SetCurrentFile(file.path_);
  job_.FilePercent = file.Percent();
}

PassProgress::File::File(PassProgress& pass, WideString path, uint64_t expectedBytes)
    : pass_(pass), path_(std::move(path)), expected_(expectedBytes) {
  std::lock_guard lock(pass_.mutex_);
  pass_.running_.push_back(this);
  pass_.ShowLocked(*this);
}

PassProgress::File::~File() {
  std::lock_guard lock(pass_.mutex_);
  std::erase(pass_.running_, this);
  // Only the shown file hands the display on; others leave it alone.
  if (pass_.current_.load() != this) return;
  if (pass_.running_.empty()) {
    pass_.current_ = nullptr;
  } else {
    pass_.ShowLocked(*pass_.running_.back());
  }
}

float PassProgress::File::Percent() const {
  // An expected size of 0 is divided as 1, avoiding a division by zero.
  const double share = static_cast<double>(std::max<int64_t>(bytes_.load(), 0)) /
                       static_cast<double>(std::max<uint64_t>(expected_, 1));
  return static_cast<float>(std::min(share, 1.0) * 100.0);
}

void PassProgress::File::Add(int64_t bytes) {
  bytes_ += bytes;
  pass_.Add(bytes);
  if (pass_.current_.load() == this) pass_.job_.FilePercent = Percent();
}

void PassProgress::File::Done() {
  if (pass_.current_.load() == this) pass_.job_.FilePercent = 100;
}

}  // namespace rivu
