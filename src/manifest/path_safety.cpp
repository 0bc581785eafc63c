/*
 * Checks a manifest path part by part, cutting it at each delimiter.
 */
#include "manifest/path_safety.h"

#include "platform/native_path.h"

namespace rivu {

namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

bool IsSafeRelativePath(std::u16string_view path) {
  if (!path.empty() && IsPathDelimiter(path[0])) return false;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') return false;
  size_t start = 0;
  // After a trailing delimiter, start equals path.size() and one more empty part is checked, which
  // never matches ".."; the loop ends once start passes the end.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace rivu
