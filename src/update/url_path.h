#pragma once
// Turns a URL as the engine composes it ("http://host/zv\live\Игра 1.zip") into one that can
// travel: "\" in the path becomes "/", and every byte that cannot stand raw in a path (blanks,
// control characters, "%", "#", "?", non-ASCII as UTF-8) is percent-encoded. Manifest paths are
// plain file names, never pre-escaped, so "%" is always encoded. Scheme and host stay as given.
#include <string>

#include "platform/text.h"

namespace rivu {

std::string EncodeUrlForTransfer(std::u16string_view url);

}  // namespace rivu
