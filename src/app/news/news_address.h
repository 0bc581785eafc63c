#pragma once
// The news page's address: the news host, followed by "/zuzare/" for the players whose
// settings select the variant page.
#include "platform/text.h"

namespace rivu {

// The publisher's news host when RIVU_NEWS_HOST does not name another one.
inline constexpr char16_t kDefaultNewsHost[] = u"news.tessary2.ru";
inline constexpr char kNewsHostVariable[] = "RIVU_NEWS_HOST";
// Appended to the host when the settings value "zuzare" is exactly "1".
inline constexpr char16_t kNewsVariantPath[] = u"/zuzare/";

// RIVU_NEWS_HOST when it is set and not empty (tests and the demo point it at a local
// server, "127.0.0.1:PORT"), else kDefaultNewsHost. Read at each call.
WideString NewsHost();

// The host alone, or the host followed by "/zuzare/" when `zuzare` is exactly "1" (no
// trimming: "01" and " 1" select the plain page).
WideString NewsAddress(std::u16string_view host, std::u16string_view zuzare);

// The address as the browser is to load it: an address without a scheme ("host:port/path")
// gets "http://", the scheme an embedded browser supplies by default; one that names its
// scheme ("https://...") stays as it is.
WideString WithDefaultScheme(std::u16string_view address);

}  // namespace rivu
