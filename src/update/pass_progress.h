#pragma once
// The progress of one pass's downloads, written from several download lanes at once. The
// total counts the bytes of this pass only: job.BytesToDownload (set after planning) is the
// whole, and job.TotalPercent the share of it that is in the staged files now — bytes a
// resumed download kept count as done, and a download that starts over takes its bytes back.
// FilePercent and CurrentFile show the download that began last among those still running;
// when it ends, the one that began last before it is shown again.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/text.h"
#include "update/update_thread_param.h"

namespace rivu {

class PassProgress {
 public:
  PassProgress(TUpdateThreadParam& job, uint64_t totalBytes) : job_(job), total_(totalBytes) {}

  // Adds `bytes` (negative: takes them back) to the pass's done bytes.
  void Add(int64_t bytes);

  // One file's download, shown as the current file from its start (see above).
  class File {
   public:
    File(PassProgress& pass, WideString path, uint64_t expectedBytes);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Bytes of this file arrived (negative: were dropped).
    void Add(int64_t bytes);
    // The download is complete.
    void Done();
    // The bytes counted for this file so far.
    int64_t Bytes() const { return bytes_; }

   private:
    friend class PassProgress;
    float Percent() const;

    PassProgress& pass_;
    WideString path_;
    uint64_t expected_;
    std::atomic<int64_t> bytes_{0};
  };

 private:
  // Shows `file` as the current file (under mutex_).
  void ShowLocked(const File& file);

  TUpdateThreadParam& job_;
  uint64_t total_;
  std::atomic<int64_t> done_{0};
  std::mutex mutex_;
  std::vector<File*> running_;          // in the order they began
  std::atomic<const File*> current_{};  // the file shown
};

}  // namespace rivu
