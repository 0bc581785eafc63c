/*
 * Converts between UTF-8 and UTF-16 by decoding each code point by hand and re-encoding it. It
 * also offers ASCII-only trimming and case changes, 1-based search and path splitting. Each public
 * function for the narrow or wide form is a thin wrapper over one shared template, and no state is
 * kept between calls.
 */
#include "platform/text.h"

namespace rivu {
namespace {

// Encodes one code point in 1 to 4 bytes; for example U+00E9 (below 0x800) gives 0xC3 0xA9. The
// range is not checked here: callers pass decoded values or joined surrogate pairs.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Splits code points above 0xFFFF into a surrogate pair; for example U+1F600 minus 0x10000 is
// 0xF600, which gives 0xD83D and 0xDE00.
void AppendUtf16(WideString& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

template <typename Char>
std::basic_string<Char> TrimImpl(std::basic_string_view<Char> s, bool left, bool right) {
  // Any unit up to 32 counts as space, so control characters are trimmed too; the right scan stops
  // at b, so an all-space input gives an empty string.
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && static_cast<unsigned>(s[b]) <= 32) ++b;
  if (right)
    while (e > b && static_cast<unsigned>(s[e - 1]) <= 32) --e;
  return std::basic_string<Char>(s.substr(b, e - b));
}

template <typename Char>
std::basic_string<Char> CaseImpl(std::basic_string_view<Char> s, Char from, Char to) {
  std::basic_string<Char> out(s);
  for (auto& c : out)
    if (c >= from && c <= to) c = static_cast<Char>(c ^ 0x20);
  return out;
}

template <typename Char>
size_t PosImpl(std::basic_string_view<Char> needle, std::basic_string_view<Char> hay) {
  // An empty needle returns 0, the same as absent, even though find would match it at index 0.
  if (needle.empty()) return 0;
  size_t p = hay.find(needle);
  // The 0-based index is shifted to 1-based so that 0 can mean absent; "b" in "abc" gives 2.
  return p == std::basic_string_view<Char>::npos ? 0 : p + 1;
}

template <typename Char>
size_t LastDelimiter(std::basic_string_view<Char> path) {
  // Returns the index just past the last delimiter, or 0 when there is none; "C:x" gives 2, so
  // ExtractFilePath keeps "C:" and ExtractFileName gives "x".
  for (size_t i = path.size(); i > 0; --i) {
    Char c = path[i - 1];
    if (c == '\\' || c == '/' || c == ':') return i;
  }
  return 0;
}

}  // namespace

WideString Widen(std::string_view s) {
  WideString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // The lead byte fixes the length; a continuation byte (10xxxxxx) or 0xF8 and above in lead
    // position gives 0 and so a replacement.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut short by the end of input fails here, before any byte past the end is read.
    bool ok = len != 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Reject overlong forms, surrogates and values beyond U+10FFFF.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Advancing by one byte lets the next byte be decoded afresh, so each offending byte yields
      // its own U+FFFD.
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

std::string Narrow(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one joins into one code point and consumes both units;
    // 0xD83D 0xDE00 gives U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Trim(std::string_view s) {
  return TrimImpl(s, true, true);
}
WideString Trim(std::u16string_view s) {
  return TrimImpl(s, true, true);
}
std::string TrimLeft(std::string_view s) {
  return TrimImpl(s, true, false);
}
WideString TrimLeft(std::u16string_view s) {
  return TrimImpl(s, true, false);
}
std::string TrimRight(std::string_view s) {
  return TrimImpl(s, false, true);
}
WideString TrimRight(std::u16string_view s) {
  return TrimImpl(s, false, true);
}

std::string UpperAscii(std::string_view s) {
  return CaseImpl<char>(s, 'a', 'z');
}
WideString UpperAscii(std::u16string_view s) {
  return CaseImpl<char16_t>(s, u'a', u'z');
}
std::string LowerAscii(std::string_view s) {
  return CaseImpl<char>(s, 'A', 'Z');
}
WideString LowerAscii(std::u16string_view s) {
  return CaseImpl<char16_t>(s, u'A', u'Z');
}

size_t Pos(std::string_view needle, std::string_view hay) {
  return PosImpl(needle, hay);
}
size_t Pos(std::u16string_view needle, std::u16string_view hay) {
  return PosImpl(needle, hay);
}

WideString ExtractFileName(std::u16string_view p) {
  return WideString(p.substr(LastDelimiter(p)));
}
std::string ExtractFileName(std::string_view p) {
  return std::string(p.substr(LastDelimiter(p)));
}
WideString ExtractFilePath(std::u16string_view p) {
  return WideString(p.substr(0, LastDelimiter(p)));
}
std::string ExtractFilePath(std::string_view p) {
  return std::string(p.substr(0, LastDelimiter(p)));
}

}  // namespace rivu
