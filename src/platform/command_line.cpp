/*
 * Two separate parsers for Windows command lines: one proposes where the program name ends, and
 * the other splits the text that follows into arguments. Neither one looks at the file system.
 */
#include "platform/command_line.h"

namespace rivu {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<ProgramCandidate> ProgramCandidates(std::string_view line) {
  std::vector<ProgramCandidate> out;
  size_t b = 0;
  while (b < line.size() && IsBlank(line[b])) ++b;
  line.remove_prefix(b);
  if (line.empty()) return out;

  if (line.front() == '"') {
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos)
      out.push_back({std::string(line.substr(1)), {}});
    else
      out.push_back({std::string(line.substr(1, close - 1)), std::string(line.substr(close + 1))});
    return out;
  }
  // A cut is made only at the first blank of each run of blanks. So "a  b" gives "a" once, and its
  // rest "  b" keeps the blanks for SplitArguments to skip.
  for (size_t i = 1; i < line.size(); ++i) {
    if (IsBlank(line[i]) && !IsBlank(line[i - 1]))
      out.push_back({std::string(line.substr(0, i)), std::string(line.substr(i))});
  }
  size_t e = line.size();
  while (e > 0 && IsBlank(line[e - 1])) --e;
  // The whole-line reading drops trailing blanks. When it equals the last cut, as in "a.exe  ", it
  // is not added a second time.
  if (out.empty() || out.back().program.size() != e)
    out.push_back({std::string(line.substr(0, e)), {}});
  return out;
}

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n) {
      size_t slashes = 0;
      while (i < n && text[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < n && text[i] == '"') {
        // Backslashes act as escapes only before a quote: a\\\"b has three of them and gives one
        // backslash and a literal quote, a\"b.
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < n && text[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.append(slashes, '\\');
      // Backslashes that are not before a quote are kept as written. A blank ends the argument
      // only outside quotes.
      if (i >= n || (!quoted && IsBlank(text[i]))) break;
      arg += text[i++];
    }
    // An argument made only of quotes, such as "", is still added, as an empty string.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace rivu
