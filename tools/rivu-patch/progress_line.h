#pragma once
// A one-line progress display on standard error, drawn only when that is a terminal.
#include <cstddef>
#include <mutex>
#include <string>

namespace rivu::patch {

class ProgressLine {
 public:
  ProgressLine();
  ~ProgressLine();  // ends the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Redraws "done/total files, percent of bytes, name"; safe from any thread.
  void Show(size_t done, size_t total, double bytePercent, const std::string& name);

 private:
  std::mutex mutex_;
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace rivu::patch
