#pragma once
// URLs as they travel. A URL as the engine composes it ("http://host/zv\live\Игра 1.zip") has
// "\" in its path become "/", and every byte that cannot stand raw in a path (blanks, control
// characters, "%", "#", "?", non-ASCII as UTF-8) percent-encoded. Manifest paths are plain file
// names, never pre-escaped, so their "%" is always encoded. A server's address as configured
// is a URL already: its escapes ("%20") travel as given, and only what cannot stand raw is
// encoded. Scheme and host stay as given.
#include <string>
#include <string_view>

#include "platform/text.h"

namespace rivu {

// A whole composed URL, for DownloadFile.
std::string EncodeUrlForTransfer(std::u16string_view url);

// A plain relative path below a server's base ("Data\\a b.zip" -> "Data/a%20b.zip").
std::string EncodePathForTransfer(std::u16string_view relative);

// The path of a configured URL ("/my%20game/Игра" -> "/my%20game/%D0%98..."): a "%" that begins
// an escape stays, a lone "%" is encoded.
std::string EncodeUrlPath(std::string_view path);

}  // namespace rivu
