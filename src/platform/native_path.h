#pragma once
// Paths are composed the Windows way (InstallDir + "\" + entry path); both "\" and "/" separate
// directories. At the file-system boundary a composed path becomes a native POSIX one.
#include <string>

#include "platform/text.h"

namespace rivu {

// "\" becomes "/"; the result is UTF-8, ready for the file-system calls.
std::string ToNativePath(std::u16string_view composed);
std::string ToNativePath(std::string_view composed);

inline bool IsPathDelimiter(char16_t c) {
  return c == u'\\' || c == u'/';
}

}  // namespace rivu
