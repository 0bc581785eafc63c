#pragma once
// The one-line progress display of the command-line tools: redrawn in place on standard error
// when that is a terminal, silent otherwise. Safe to call from several threads.
#include <cstdio>
#include <mutex>
#include <string>

namespace rivu {

class ProgressLine {
 public:
  explicit ProgressLine(FILE* stream = stderr);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }
  // Replaces the line with `head` followed by `name`, fitted to the terminal's width: a name
  // that does not fit loses its beginning (its end tells files apart), never half a character.
  void Show(const std::string& head, const std::string& name = {});
  // Clears the line (before a final message).
  void Clear();

 private:
  FILE* stream_;
  bool enabled_;
  bool drawn_ = false;
  std::mutex mutex_;
};

}  // namespace rivu
