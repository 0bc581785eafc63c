#pragma once
// The decoded manifest text: its encoding, told by a byte-order mark, and its lines.
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace rivu {

// Turns the bytes of a manifest text file into wide text. The first bytes choose the
// encoding: FF FE UTF-16 little-endian, FE FF UTF-16 big-endian, EF BB BF UTF-8; anything
// else (or a file too short for the mark) is the narrow code page, UTF-8 here, from the first
// byte on. The mark is not part of the text. Malformed UTF-8 becomes U+FFFD; an odd last byte
// of UTF-16 text is dropped.
WideString DecodeManifestText(std::string_view bytes);

// Cuts text into lines: a line runs up to the first CR, LF, U+2028 or NUL; after it one CR,
// then one LF, then one U+2028 are skipped when they follow; a NUL where a line would start
// ends the text. A break at the very end adds no empty last line.
std::vector<WideString> SplitManifestLines(std::u16string_view text);

}  // namespace rivu
