#include "update/base/file_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_path.h"

namespace rivu {
namespace {

bool IsSep(char16_t c) {
  return c == u'\\' || c == u'/';
}

// The directory part of `path` with one trailing separator.
WideString DirectoryPart(std::u16string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1]) && path[i - 1] != u':') --i;
  if (i == 0) return u"\\";  // a bare file name
  size_t delim = i - 1;
  WideString dir(path.substr(0, delim));
  // A separator that follows a drive colon, another separator or nothing at all (a root)
  // stays, so the root keeps its separator.
  if (IsSep(path[delim]) && (delim == 0 || IsSep(path[delim - 1]) || path[delim - 1] == u':'))
    dir += path[delim];
  if (dir.empty() || !IsSep(dir.back())) dir += u'\\';
  return dir;
}

// Length of the leading part that is never created: "X:\", "\\server\share\" or a root,
// with the separator that follows it.
size_t DrivePartLength(std::u16string_view dir) {
  size_t n = 0;
  if (dir.size() >= 2 && dir[1] == u':' && ((dir[0] | 0x20) >= u'a' && (dir[0] | 0x20) <= u'z')) {
    n = 2;
  } else if (dir.size() >= 2 && IsSep(dir[0]) && IsSep(dir[1])) {
    n = 2;
    while (n < dir.size() && !IsSep(dir[n])) ++n;  // server
    if (n < dir.size()) ++n;
    while (n < dir.size() && !IsSep(dir[n])) ++n;  // share
  }
  if (n < dir.size() && IsSep(dir[n])) ++n;
  return n;
}

}  // namespace

bool DirectoryExists(std::u16string_view composed) {
  struct stat st;
  std::string native = ToNativePath(composed);
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned ModeForProgram(const char* head, size_t n, unsigned mode) {
  const bool program =
      (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
      (n >= 2 && head[0] == '#' && head[1] == '!') || (n >= 2 && head[0] == 'M' && head[1] == 'Z');
  if (!program) return mode;
  return mode | ((mode & S_IRUSR) ? S_IXUSR : 0) | ((mode & S_IRGRP) ? S_IXGRP : 0) |
         ((mode & S_IROTH) ? S_IXOTH : 0);
}

bool EnsurePathDirectories(std::u16string_view path) {
  WideString dir = DirectoryPart(path);
  for (size_t i = DrivePartLength(dir); i < dir.size(); ++i) {
    if (!IsSep(dir[i])) continue;
    WideString level = Trim(std::u16string_view(dir).substr(0, i + 1));
    if (!level.empty() && !DirectoryExists(level))
      mkdir(ToNativePath(level).c_str(), 0777);  // a failure shows in the final test
  }
  return DirectoryExists(dir);
}

unsigned ModeForFile(int fd, unsigned mode) {
  char head[4] = {};
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  return ModeForProgram(head, n > 0 ? static_cast<size_t>(n) : 0, mode);
}

}  // namespace rivu
