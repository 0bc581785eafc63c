/*
 * Percent-encodes a composed URL for transfer. Scheme and host are copied as given. In the path,
 * each backslash becomes a slash, and each byte that StandsRawInPath rejects becomes %XX in
 * uppercase hex.
 */
#include "update/url_path.h"

namespace rivu {
namespace {

bool StandsRawInPath(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '%':
    case '#':
    case '?':
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string EncodeUrlForTransfer(std::u16string_view url) {
  std::string text = Narrow(url);
  // The path starts at the first "/" or "\" after "scheme://host".
  size_t authority = text.find("://");
  size_t start = authority == std::string::npos ? 0 : authority + 3;
  size_t pathStart = text.find_first_of("/\\", start);
  // With no separator after the host there is no path, so the text is returned unchanged.
  if (pathStart == std::string::npos) return text;

  static const char kHex[] = "0123456789ABCDEF";
  std::string out = text.substr(0, pathStart);
  for (size_t i = pathStart; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += '/';
    } else if (StandsRawInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // A blank (0x20) becomes "%20", and a UTF-8 byte 0xD0 becomes "%D0".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rivu
