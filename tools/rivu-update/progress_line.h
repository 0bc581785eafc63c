#pragma once
// The one-line progress display of the command-line tools, redrawn in place on a terminal.
#include <cstdio>
#include <string>

namespace rivu {

class ProgressLine {
 public:
  // Draws only when `stream` is a terminal.
  explicit ProgressLine(FILE* stream);
  bool enabled() const { return enabled_; }
  // Replaces the line with `text`, cut to the terminal's width.
  void Show(const std::string& text);
  // Clears the line (before a final message).
  void Clear();

 private:
  FILE* stream_;
  bool enabled_;
  size_t shown_ = 0;
};

}  // namespace rivu
