#pragma once
// The progress of a pass's comparison, before its plan: the installed files are read to
// compare their fingerprints with the manifest's, several at once, and a full check of a big
// game reads many gigabytes. The job shows it as it goes:
// - job.BytesToCheck is what the comparison reads in all, job.BytesChecked what it has read;
//   job.TotalPercent is the share read, job.FilePercent the share of the file shown;
// - job.CurrentFile names a file being compared; the name changes at most ten times a second,
//   and a file stays shown while it is read, so that a person can read the name;
// - a kCheck event reports the bytes compared when the comparison begins, then at most ten
//   times a second while it runs, and when it ends (all of them) unless the last one told
//   that; none when there is nothing to read.
// Counts go by blocks, so a big file shows progress while it is read, not only at its end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/text.h"
#include "update/job/update_thread_param.h"

namespace rivu {

class CheckProgress {
 public:
  using Clock = std::chrono::steady_clock;
  // How often the name and the events may change.
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(100);

  // Begins the comparison of `bytesToCheck` bytes. `now` is the clock the changes are paced by.
  CheckProgress(TUpdateThreadParam& job, uint64_t bytesToCheck,
                std::function<Clock::time_point()> now = Clock::now);
  // Ends the comparison: every byte counts as compared, the last event goes out, the bars and
  // the name are left to what comes next.
  ~CheckProgress();
  CheckProgress(const CheckProgress&) = delete;
  CheckProgress& operator=(const CheckProgress&) = delete;

  // The comparison of one file of `bytes` bytes, from its first block to its end.
  class File {
   public:
    // `path` must outlive the file's comparison (it is copied only when it is shown).
    File(CheckProgress& check, std::u16string_view path, uint64_t bytes);
    // The rest of the file counts as compared (it was shorter than it said, or not read).
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // `bytes` more were read; what goes beyond the file's size does not count.
    void Add(size_t bytes);

   private:
    friend class CheckProgress;
    CheckProgress& check_;
    std::u16string_view path_;
    uint64_t size_;
    uint64_t counted_ = 0;  // read and counted so far, at most size_
  };

 private:
  // Adds `bytes` compared bytes for `file` and updates what is shown.
  void Count(File& file, uint64_t bytes);
  // Shows `file`'s name when the interval since the last change has passed and the file shown
  // before has ended (under mutex_).
  void MaybeShowLocked(File& file, Clock::time_point now);
  void ReportLocked(uint64_t checked);

  TUpdateThreadParam& job_;
  const uint64_t total_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  uint64_t checked_ = 0;
  const File* shown_ = nullptr;  // the file named, while it is compared
  Clock::time_point lastShown_{};
  Clock::time_point lastReport_{};
  uint64_t lastReported_ = 0;  // the bytes the last event told
  bool anyShown_ = false;
};

}  // namespace rivu
