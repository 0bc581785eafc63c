/*
 * Draws one line in place on a terminal. Each Show returns the cursor, erases the line and writes
 * the text cut to the terminal's width less one column; Clear erases it. Nothing is drawn when the
 * stream is not a terminal.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace rivu {
namespace {

size_t TerminalWidth(int fd) {
  winsize ws{};
  // One column is kept spare so the text never reaches the right edge. When the width cannot be
  // read, or is 0 or 1, 79 is used.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1;
  return 79;
}

// Cuts UTF-8 text to `width` characters without splitting a character.
std::string Cut(const std::string& text, size_t width) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls before a lead byte. It
    // counts code points, not display columns: width 3 on "абвг" gives "абв".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == width) return text.substr(0, i);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(FILE* stream) : stream_(stream), enabled_(isatty(fileno(stream))) {}

void ProgressLine::Show(const std::string& text) {
  if (!enabled_) return;
  std::string line = Cut(text, TerminalWidth(fileno(stream_)));
  std::fprintf(stream_, "\r\033[K%s", line.c_str());
  std::fflush(stream_);
  shown_ = line.size();
}

void ProgressLine::Clear() {
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(stream_, "\r\033[K");
  std::fflush(stream_);
  shown_ = 0;
}

}  // namespace rivu
