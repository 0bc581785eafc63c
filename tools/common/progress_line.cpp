/*
 * Draws one status line on a terminal stream, rewriting it in place with a carriage return and an
 * erase-to-end-of-line, and fitting it to the terminal's width counted in UTF-8 characters rather
 * than bytes. Whether it draws at all is fixed at construction by whether the stream is a
 * terminal. Show and Clear share the drawn_ flag under the mutex, so Clear writes only after a
 * Show, and the destructor erases a line still drawn.
 */
#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace rivu {
namespace {

size_t TerminalWidth(int fd) {
  winsize ws{};
  // The line is kept one column short of the terminal: 80 columns gives 79, which is also the
  // fallback when the size cannot be read or is 0 or 1.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1;
  return 79;
}

bool IsContinuation(char c) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and every other byte starts one, so
  // counting the other bytes counts characters.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += !IsContinuation(c);
  return n;
}

// The last `count` characters of UTF-8 text.
std::string LastChars(const std::string& s, size_t count) {
  size_t i = s.size(), seen = 0;
  while (i > 0 && seen < count) {
    --i;
    if (!IsContinuation(s[i])) ++seen;
  }
  return s.substr(i);
}

// The first `count` characters of UTF-8 text.
std::string FirstChars(const std::string& s, size_t count) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Cuts just before the start byte of the character after the first `count`, never inside one:
    // count 2 on "aéb" returns "aé".
    if (!IsContinuation(s[i]) && seen++ == count) return s.substr(0, i);
  }
  return s;
}

}  // namespace

ProgressLine::ProgressLine(FILE* stream) : stream_(stream), enabled_(isatty(fileno(stream))) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::Show(const std::string& head, const std::string& name) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  size_t width = TerminalWidth(fileno(stream_));
  std::string line = FirstChars(head, width);
  // FirstChars caps the head at `width` characters, so this never underflows, but it can be 0.
  size_t room = width - CharCount(line);
  // A name that does not fit keeps its end behind a one-character ellipsis: with room 10, a
  // 30-character name becomes "…" plus its last 9 characters; with room 0 or 1 the name is
  // dropped.
  if (CharCount(name) <= room)
    line += name;
  else if (room > 1)
    line += "…" + LastChars(name, room - 1);
  std::fprintf(stream_, "\r\033[K%s", line.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (!drawn_) return;
  std::fprintf(stream_, "\r\033[K");
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace rivu
