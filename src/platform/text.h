#pragma once
// Wide and narrow text, and the small text helpers used everywhere.
//
// A wide string is UTF-16 (std::u16string); the manifest's key order is defined on its code
// units. A narrow string is std::string in the system code page, which is UTF-8 on this
// platform (file-system paths, registry strings, the decoder's arguments).
#include <string>
#include <string_view>

namespace rivu {

using WideString = std::u16string;

// UTF-8 to UTF-16. Malformed sequences become U+FFFD, one per offending byte.
WideString Widen(std::string_view utf8);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Narrow(std::u16string_view wide);

// Removes characters with codes up to 32 from both ends.
std::string Trim(std::string_view s);
WideString Trim(std::u16string_view s);
std::string TrimLeft(std::string_view s);
WideString TrimLeft(std::u16string_view s);
std::string TrimRight(std::string_view s);
WideString TrimRight(std::u16string_view s);

// Change the ASCII letters A-Z / a-z only; every other byte or code unit stays as it is.
std::string UpperAscii(std::string_view s);
WideString UpperAscii(std::u16string_view s);
std::string LowerAscii(std::string_view s);
WideString LowerAscii(std::u16string_view s);

// 1-based position of the first occurrence of needle in haystack, 0 when absent.
// An empty needle is never found.
size_t Pos(std::string_view needle, std::string_view haystack);
size_t Pos(std::u16string_view needle, std::u16string_view haystack);

// The file-name part: the text after the last "\", "/" or ":".
WideString ExtractFileName(std::u16string_view path);
std::string ExtractFileName(std::string_view path);
// The directory part including its final delimiter ("\", "/" or ":"); empty for a bare name.
WideString ExtractFilePath(std::u16string_view path);
std::string ExtractFilePath(std::string_view path);

}  // namespace rivu
