#pragma once
// The update job record: what the window (UI thread) reads while a pass runs on the worker,
// and the completion callback. What the pass is asked to do travels in an UpdateRequest, what
// it ended with in an UpdateOutcome.
//
// The percentages are lock-free atomics written by the worker and read by the timer;
// CurrentFile is replaced and read under a mutex; Cancelled may be set by any thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "update/base/update_outcome.h"
#include "update/job/stop_flag.h"

namespace rivu {

// What a pass reports as it goes, for readers that want events rather than percentages (a
// launcher that drives rivu-update). Delivered on the pass's threads, the worker threads
// included: the receiver synchronises itself.
struct PassEvent {
  enum Kind {
    kCheck,        // comparing the installed files: `bytes` of `bytesToCheck` bytes compared
    kPlan,         // planning ended: `files` files, `bytes` bytes to download; `localFiles`
                   // of the files (`localBytes` bytes) are copied from the installation
    kFileStarted,  // the download of `path` (`bytes` bytes) begins; or its copy from the
                   // installed file `source` (`bytes` 0)
    kFileDone,     // `path` is checked and in place
  };
  Kind kind = kPlan;
  WideString path;
  uint64_t bytes = 0;
  size_t files = 0;
  uint64_t bytesToCheck = 0;
  size_t localFiles = 0;
  uint64_t localBytes = 0;
  std::string source{};  // native relative path
};

class TUpdateThreadParam {
 public:
  // Called once at the end of every pass, on the worker thread, before Running is cleared.
  using FinishedProc = std::function<void(const UpdateOutcome&)>;

  TUpdateThreadParam() = default;
  TUpdateThreadParam(const TUpdateThreadParam&) = delete;
  TUpdateThreadParam& operator=(const TUpdateThreadParam&) = delete;

  std::atomic<float> FilePercent{0};
  std::atomic<float> TotalPercent{0};

  WideString GetCurrentFile() const {
    std::lock_guard lock(currentFileMutex_);
    return currentFile_;
  }
  void SetCurrentFile(WideString name) {
    std::lock_guard lock(currentFileMutex_);
    currentFile_ = std::move(name);
  }

  // The bytes this pass will download, known once planning ends, and the bytes of those
  // files received so far, counted from the end of planning (a retried transfer counts its
  // bytes again).
  std::atomic<uint64_t> BytesToDownload{0};
  std::atomic<uint64_t> BytesReceived{0};

  // While the pass compares the installed files with the manifest (before its plan): the
  // bytes it reads to compare them, and how many of those it has read.
  std::atomic<bool> Comparing{false};
  std::atomic<uint64_t> BytesToCheck{0};
  std::atomic<uint64_t> BytesChecked{0};

  // When the pass has compared the files: the space its downloads need beside the installation
  // and the space free there, so that a front-end can say both after a kDiskFull failure.
  // Left as they are when nothing is to be downloaded; the starter of a pass zeroes them.
  std::atomic<uint64_t> SpaceNeeded{0};
  std::atomic<uint64_t> SpaceFree{0};

  FinishedProc OnFinished;
  std::function<void(const PassEvent&)> OnEvent;

  // Delivers an event when someone listens; a listener that throws is ignored.
  void Report(const PassEvent& event) const {
    if (!OnEvent) return;
    try {
      OnEvent(event);
    } catch (...) {
    }
  }
  // Set by any thread to stop the pass; its token wakes every wait of the pass at once.
  StopFlag Cancelled;
  std::atomic<bool> Running{false};

 private:
  mutable std::mutex currentFileMutex_;
  WideString currentFile_;
};

}  // namespace rivu
