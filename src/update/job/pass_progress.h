#pragma once
// The progress of one pass's downloads, written from several downloads at once. The
// total counts the bytes that travel in this pass: job.BytesToDownload (set after planning)
// is what the plan expects to come over the network — a file's delta instead of the file when
// one is picked, the rest of a kept partial download instead of the whole — and
// job.TotalPercent is the share of it that has arrived. The plan grows when more must travel
// than it expected: a delta that fails brings its full file, bytes a download drops (a server
// that sends the whole file instead of the rest, a transfer that starts over) come again, a
// body longer than expected brings its excess; it shrinks by what a download that gives up
// leaves untravelled. The bytes that arrived never go back, so the total bar never passes
// 100 % and only moves back when the plan grows: to the share the bytes received so far have
// of the grown plan.
// FilePercent and CurrentFile show the download that began last among those still running;
// when it ends, the one that began last before it is shown again. A file's bar counts what an
// earlier attempt kept of it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/text.h"
#include "update/job/update_thread_param.h"

namespace rivu {

class PassProgress {
 public:
  // `plannedBytes`: what planning expects to travel; written to job.BytesToDownload.
  PassProgress(TUpdateThreadParam& job, uint64_t plannedBytes);

  // The plan changes by `bytes` (negative: planned bytes that will not travel).
  void Grow(int64_t bytes);

  // One file's download, shown as the current file from its start (see above).
  class File {
   public:
    // `expectedBytes`: the whole download, for the file's bar; `plannedBytes`: what the pass's
    // plan holds for it (0 for a download the plan did not expect, a delta's fallback).
    File(PassProgress& pass, WideString path, uint64_t expectedBytes, uint64_t plannedBytes);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Bytes an earlier attempt kept and this one continues: they count for the file's bar,
    // and only the rest is to travel (the plan follows when it expected otherwise).
    void Kept(uint64_t bytes);
    // Bytes of this file arrived (negative: were dropped, and will travel again).
    void Add(int64_t bytes);
    // The download is complete.
    void Done();
    // The download ends unfinished and will not be continued in this pass: the plan keeps
    // only the bytes that arrived.
    void GiveUp();
    // The bytes counted for this file so far.
    int64_t Bytes() const { return bytes_; }

   private:
    friend class PassProgress;
    float Percent() const;

    PassProgress& pass_;
    WideString path_;
    uint64_t expected_;
    std::atomic<int64_t> bytes_{0};
    // What the plan holds for this file, and what of it arrived; written by the one thread that
    // downloads the file.
    uint64_t planned_;
    uint64_t travelled_ = 0;
  };

 private:
  // Shows `file` as the current file (under mutex_).
  void ShowLocked(const File& file);
  // Bytes arrived.
  void Arrived(uint64_t bytes);
  // Writes the share that arrived into job.TotalPercent.
  void ShowTotal();

  TUpdateThreadParam& job_;
  std::atomic<int64_t> planned_;
  std::atomic<uint64_t> arrived_{0};
  std::mutex mutex_;
  std::vector<File*> running_;          // in the order they began
  std::atomic<const File*> current_{};  // the file shown
};

}  // namespace rivu
