#include "app/news/news_address.h"

#include <cstdlib>

namespace rivu {
namespace {

// A scheme's first character must be a letter; later ones may also be digits, '+', '-' or '.'.
bool IsSchemeChar(char16_t c, bool first) {
  bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return letter;
  return letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

// True when the address starts with "scheme://".
bool HasScheme(std::u16string_view address) {
  size_t sep = address.find(u"://");
  if (sep == std::u16string_view::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i)
    if (!IsSchemeChar(address[i], i == 0)) return false;
  return true;
}

}  // namespace

WideString NewsHost() {
  const char* host = std::getenv(kNewsHostVariable);
  // An unset or empty variable gives the default host.
  return (host && *host) ? Widen(host) : WideString(kDefaultNewsHost);
}

WideString NewsAddress(std::u16string_view host, std::u16string_view zuzare) {
  WideString address(host);
  if (zuzare == u"1") address += kNewsVariantPath;
  return address;
}

WideString WithDefaultScheme(std::u16string_view address) {
  if (HasScheme(address)) return WideString(address);
  return u"http://" + WideString(address);
}

}  // namespace rivu
