#pragma once
// Paths are composed the Windows way (InstallDir + "\" + entry path); both "\" and "/" separate
// directories. At the file-system boundary a composed path becomes a native POSIX one.
#include <filesystem>
#include <string>

#include "platform/text.h"

namespace rivu {

// "\" becomes "/"; the result is UTF-8, ready for the file-system calls.
std::string ToNativePath(std::u16string_view composed);
std::string ToNativePath(std::string_view composed);

// A folder path made comparable: absolute (a relative one is taken from the current
// directory), "." and ".." levels and repeated separators removed, no trailing separator (but
// for "/" itself). Letter case is kept: Linux names are case-sensitive, so two folders are the
// same only when these forms are equal. Empty stays empty.
std::string NormalFolderPath(std::string_view path);

// True when `folder` is `inner` itself or a folder above it, level by level (give both in the
// same form, e.g. lexically normal: "/home" holds "/home/ann", "/ho" does not).
bool IsSameFolderOrAbove(const std::filesystem::path& folder, const std::filesystem::path& inner);

inline bool IsPathDelimiter(char16_t c) {
  return c == u'\\' || c == u'/';
}

}  // namespace rivu
