/*
 * Returns the argument unchanged unless it is empty or holds a space, tab or quote. Otherwise it
 * wraps it in quotes, doubling backslashes only before a quote or the closing quote.
 */
#include "support/quote_argument.h"

namespace rivu::test {

std::string QuoteArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace rivu::test
