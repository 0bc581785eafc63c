#pragma once
// The progress of "rivu-patch build" on a terminal: one line on standard error, redrawn in
// place twice a second and whenever a file is done, with the files and bytes done, the rate
// and the time left. Nothing at all when standard error is no terminal or when asked to be
// quiet.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "progress_line.h"

namespace rivu::patch {

// "12/500 files  1.5 GiB of 3.0 GiB  45.6 MiB/s  35 s left  ": the head of the line after
// `seconds` of work. The rate and the time left appear once some bytes are done; the time
// left is rounded up to whole seconds under a minute, whole minutes under an hour, then hours
// and minutes.
std::string BuildProgressText(size_t doneFiles, size_t files, uint64_t doneBytes, uint64_t bytes,
                              double seconds);

class BuildProgress {
 public:
  // `files` and `bytes`: all the build goes through. `show` false keeps it silent.
  BuildProgress(size_t files, uint64_t bytes, bool show);
  ~BuildProgress();  // stops redrawing and clears the line
  BuildProgress(const BuildProgress&) = delete;
  BuildProgress& operator=(const BuildProgress&) = delete;

  // Where the encoder adds the bytes it reads, so that a big file moves the line as it goes.
  std::atomic<uint64_t>& bytesDone() { return doneBytes_; }
  // A file is done: the line names it (text safe for the terminal). `uncounted` is what of
  // its size the encoder did not add (all of it for a file kept as it was).
  void FileDone(const std::string& name, uint64_t uncounted);

 private:
  void Draw();
  void Redraw();  // the drawing thread

  const size_t files_;
  const uint64_t bytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<size_t> doneFiles_{0};
  std::atomic<uint64_t> doneBytes_{0};
  std::optional<ProgressLine> line_;
  std::mutex mutex_;  // guards lastName_ and stop_
  std::condition_variable wake_;
  std::string lastName_;
  bool stop_ = false;
  std::thread redraw_;
};

}  // namespace rivu::patch
