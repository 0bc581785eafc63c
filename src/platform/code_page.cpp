#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace rivu {
namespace {

// The iconv name of a Windows code page number, or "" when there is none.
std::string IconvName(uint16_t cp) {
  switch (cp) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874:
      return "CP" + std::to_string(cp);
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 28591:
      return "ISO-8859-1";
    case 28592:
      return "ISO-8859-2";
    case 28595:
      return "ISO-8859-5";
    case 65000:
      return "UTF-7";
    default:
      if (cp >= 1250 && cp <= 1258) return "CP" + std::to_string(cp);
      return "";
  }
}

// Converts one code point (as UTF-8 in `in`) to `target`; returns false when the code page
// cannot hold it.
bool ConvertOne(iconv_t cd, std::string& in, std::string& out) {
  char buf[16];
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  out.append(buf, dst - buf);
  return true;
}

}  // namespace

std::string WideToCodePage(std::u16string_view text, uint16_t codePage) {
  if (text.empty()) return {};
  size_t nul = text.find(u'\0');
  std::u16string_view visible = text.substr(0, nul);
  if (codePage == 0 || codePage == 1 || codePage == 65001) return Narrow(visible);

  std::string name = IconvName(codePage);
  if (name.empty()) return {};
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  // One code point at a time, so that an unmappable one becomes "?" and the rest survive.
  for (size_t i = 0; i < visible.size(); ++i) {
    size_t len = (visible[i] >= 0xD800 && visible[i] <= 0xDBFF && i + 1 < visible.size()) ? 2 : 1;
    std::string one = Narrow(visible.substr(i, len));
    if (!ConvertOne(cd, one, out)) out += '?';
    i += len - 1;
  }
  iconv_close(cd);
  return out;
}

}  // namespace rivu
