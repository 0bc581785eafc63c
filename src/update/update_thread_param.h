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

#include "platform/text.h"
#include "update/update_outcome.h"

namespace rivu {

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

  FinishedProc OnFinished;
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Running{false};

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
