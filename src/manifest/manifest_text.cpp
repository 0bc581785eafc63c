/*
 * Turns decoded manifest bytes into lines. DecodeManifestText picks UTF-16 by its byte-order mark,
 * drops a UTF-8 mark, and otherwise passes the bytes to Widen. SplitManifestLines then cuts the
 * text at line ends.
 */
#include "manifest/manifest_text.h"

namespace rivu {

namespace {

WideString DecodeUtf16(std::string_view bytes, bool bigEndian) {
  WideString text;
  text.reserve(bytes.size() / 2);
  // An odd trailing byte is dropped; for example, 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0));
  }
  return text;
}

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

}  // namespace

WideString DecodeManifestText(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (StartsWith(bytes, "\xEF\xBB\xBF")) return Widen(bytes.substr(3));
  return Widen(bytes);
}

std::vector<WideString> SplitManifestLines(std::u16string_view text) {
  constexpr char16_t kLineSeparator = u'\u2028';
  auto endsLine = [](char16_t c) {
    return c == u'\r' || c == u'\n' || c == kLineSeparator || c == u'\0';
  };
  std::vector<WideString> lines;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n && text[pos] != u'\0') {
    const size_t start = pos;
    while (pos < n && !endsLine(text[pos])) ++pos;
    lines.emplace_back(text.substr(start, pos - start));
    // After a line, at most one CR, then one LF, then one U+2028 are consumed. So "\r\n" closes
    // one line, while "\n\r" adds an empty one. A NUL is never consumed, so it ends the text.
    if (pos < n && text[pos] == u'\r') ++pos;
    if (pos < n && text[pos] == u'\n') ++pos;
    if (pos < n && text[pos] == kLineSeparator) ++pos;
  }
  return lines;
}

}  // namespace rivu
