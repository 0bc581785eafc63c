#include "update/transport/url_path.h"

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

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Appends `path` to `out` in the form it travels in: "\" as "/", what cannot stand raw
// percent-encoded; with `keepEscapes` a "%" followed by two hex digits stays as it is.
void AppendEncoded(std::string_view path, bool keepEscapes, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '\\') {
      out += '/';
    } else if (StandsRawInPath(c) || (keepEscapes && c == '%' && i + 2 < path.size() &&
                                      IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2]))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string EncodeUrlForTransfer(std::u16string_view url) {
  const std::string text = Narrow(url);
  // The path starts at the first "/" or "\" after "scheme://host".
  const size_t authority = text.find("://");
  const size_t start = authority == std::string::npos ? 0 : authority + 3;
  const size_t pathStart = text.find_first_of("/\\", start);
  if (pathStart == std::string::npos) return text;
  std::string out = text.substr(0, pathStart);
  AppendEncoded(std::string_view(text).substr(pathStart), false, out);
  return out;
}

std::string EncodePathForTransfer(std::u16string_view relative) {
  std::string out;
  AppendEncoded(Narrow(relative), false, out);
  return out;
}

std::string EncodeUrlPath(std::string_view path) {
  std::string out;
  AppendEncoded(path, true, out);
  return out;
}

}  // namespace rivu
