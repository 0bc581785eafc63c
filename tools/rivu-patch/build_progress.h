#pragma once
// The progress of "rivu-patch build": the files and bytes done, the rate, the time left and
// the files in work. On a terminal one line on standard error, redrawn in place twice a second
// and whenever a file is done. Elsewhere (a batch job's log) a plain line every `logEvery` and
// one at the end. Nothing at all when asked to be quiet.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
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

// How often a plain line is written when standard error is no terminal.
inline constexpr std::chrono::seconds kProgressLogEvery{30};

class BuildProgress {
 public:
  // `files` and `bytes`: all the build goes through. `show` false keeps it silent. `stream`
  // is where the progress goes (standard error).
  BuildProgress(size_t files, uint64_t bytes, bool show,
                std::chrono::milliseconds logEvery = kProgressLogEvery, FILE* stream = stderr);
  ~BuildProgress();  // stops redrawing and clears the line, or writes the last plain line
  BuildProgress(const BuildProgress&) = delete;
  BuildProgress& operator=(const BuildProgress&) = delete;

  // Where the encoder adds the bytes it reads, so that a big file moves the line as it goes.
  std::atomic<uint64_t>& bytesDone() { return doneBytes_; }
  // A file is taken into work: the line names it until it is done.
  void FileStarted(const std::string& name);
  // A file is done. `uncounted` is what of its size the encoder did not add (all of it for a
  // file kept as it was).
  void FileDone(const std::string& name, uint64_t uncounted);

 private:
  // The head and the files in work, as they stand now.
  std::string Text(std::string& names);
  void Draw();
  void WriteLogLine(const char* prefix);
  void Redraw();  // the drawing thread

  const size_t files_;
  const uint64_t bytes_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<size_t> doneFiles_{0};
  std::atomic<uint64_t> doneBytes_{0};
  std::optional<ProgressLine> line_;  // on a terminal
  FILE* log_ = nullptr;               // otherwise: where the plain lines go
  std::chrono::milliseconds every_;
  std::mutex mutex_;  // guards inWork_ and stop_
  std::condition_variable wake_;
  std::map<std::string, unsigned> inWork_;  // names, each with how many threads hold it
  bool stop_ = false;
  std::thread redraw_;
};

}  // namespace rivu::patch
