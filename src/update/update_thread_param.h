#pragma once
// The update job record: the one object through which the window (UI thread) and the update
// worker exchange the inputs, the progress and the outcome of a pass.
//
// Inputs are written by the UI thread before the worker starts (the thread start publishes
// them). The percentages are lock-free atomics written by the worker and read by the timer;
// CurrentFile is replaced and read under a mutex; Cancelled may be set by any thread.
#include <atomic>
#include <mutex>

#include "platform/text.h"

namespace rivu {

class TUpdateThreadParam {
 public:
  using FinishedProc = void (*)(bool success);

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

  WideString ServerPath;  // below the host, e.g. "zv\live"
  WideString TargetDir;   // receives the manifest and the files, no trailing separator
  WideString HomeDir;     // read only by the launcher's self-copy
  FinishedProc OnFinished = nullptr;
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Running{false};
  std::atomic<bool> FullCheck{false};

  // Adds `amount` to a percentage, computed in double precision and stored back as a float,
  // without clamping. Only the worker adds, so a load and a store suffice.
  static void AddPercent(std::atomic<float>& field, double amount) {
    field.store(static_cast<float>(static_cast<double>(field.load()) + amount));
  }

 private:
  mutable std::mutex currentFileMutex_;
  WideString currentFile_;
};

}  // namespace rivu
