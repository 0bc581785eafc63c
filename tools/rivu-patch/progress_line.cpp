#include "progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace rivu::patch {

namespace {
constexpr size_t kWidth = 79;
}

ProgressLine::ProgressLine() : enabled_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
  if (drawn_) std::fputs("\n", stderr);
}

void ProgressLine::Show(size_t done, size_t total, double bytePercent, const std::string& name) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  char head[64];
  std::snprintf(head, sizeof head, "%zu/%zu files %3.0f%% ", done, total, bytePercent);
  std::string line = head;
  // Keep the end of a long name: it is the part that tells files apart.
  const size_t room = kWidth > line.size() ? kWidth - line.size() : 0;
  line += name.size() <= room ? name : "..." + name.substr(name.size() - (room > 3 ? room - 3 : 0));
  std::fprintf(stderr, "\r%-*s", static_cast<int>(kWidth), line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace rivu::patch
