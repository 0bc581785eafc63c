/*
 * Counts the bytes a comparison reads, from many threads under one mutex: each File passes its
 * blocks to Count, which updates the job's totals, shows one file name at a time and paces kCheck
 * events by kInterval; the constructor opens with an event, and the destructor counts what is left
 * and closes with one.
 */
#include "update/plan/check_progress.h"

#include <algorithm>

namespace rivu {
namespace {

// The share as a percent, with part clamped to whole: Share(50, 200) gives 25, Share(300, 200)
// gives 100, and a zero whole gives 0 instead of dividing by zero.
float Share(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<float>(static_cast<double>(std::min(part, whole)) /
                            static_cast<double>(whole) * 100.0);
}

}  // namespace

CheckProgress::CheckProgress(TUpdateThreadParam& job, uint64_t bytesToCheck,
                             std::function<Clock::time_point()> now)
    : job_(job), total_(bytesToCheck), now_(std::move(now)) {
  job_.BytesToCheck = total_;
  job_.BytesChecked = 0;
  job_.TotalPercent = 0;
  job_.FilePercent = 0;
  job_.Comparing = true;
  std::lock_guard lock(mutex_);
  lastReport_ = now_();
  ReportLocked(0);
}

CheckProgress::~CheckProgress() {
  std::lock_guard lock(mutex_);
  checked_ = total_;
  job_.BytesChecked = total_;
  job_.Comparing = false;
  if (lastReported_ != total_) ReportLocked(total_);
}

void CheckProgress::ReportLocked(uint64_t checked) {
  if (total_ == 0) return;  // nothing to read, nothing to tell
  lastReported_ = checked;
  PassEvent event;
  event.kind = PassEvent::kCheck;
  event.bytes = checked;
  event.bytesToCheck = total_;
  job_.Report(event);
}

void CheckProgress::MaybeShowLocked(File& file, Clock::time_point now) {
  if (shown_ == &file || shown_ != nullptr) return;
  if (anyShown_ && now - lastShown_ < kInterval) return;
  shown_ = &file;
  anyShown_ = true;
  lastShown_ = now;
  job_.SetCurrentFile(WideString(file.path_));
}

void CheckProgress::Count(File& file, uint64_t bytes) {
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  // Clamped to total_: with 1000 to check, 900 counted and 200 more added, checked_ becomes 1000.
  checked_ = std::min(checked_ + bytes, total_);
  job_.BytesChecked = checked_;
  job_.TotalPercent = Share(checked_, total_);
  MaybeShowLocked(file, now);
  if (shown_ == &file) job_.FilePercent = Share(file.counted_, file.size_);
  if (now - lastReport_ >= kInterval) {
    lastReport_ = now;
    ReportLocked(checked_);
  }
}

CheckProgress::File::File(CheckProgress& check, std::u16string_view path, uint64_t bytes)
    : check_(check), path_(path), size_(bytes) {
  check_.Count(*this, 0);
}

CheckProgress::File::~File() {
  const uint64_t rest = size_ - counted_;
  counted_ = size_;
  check_.Count(*this, rest);
  std::lock_guard lock(check_.mutex_);
  // Frees the name slot after the final Count, so the next file may be shown once the interval
  // passes.
  if (check_.shown_ == this) check_.shown_ = nullptr;
}

void CheckProgress::File::Add(size_t bytes) {
  const uint64_t counted = std::min<uint64_t>(counted_ + bytes, size_);
  const uint64_t added = counted - counted_;
  counted_ = counted;
  check_.Count(*this, added);
}

}  // namespace rivu
