#pragma once
// Writing a manifest: the text that the publisher's tool compresses into "update.crc.zip".
#include <string>
#include <string_view>

#include "manifest/file_descriptor.h"
#include "manifest/manifest.h"

namespace rivu {

// One line, without its break: Path|Fingerprint|Size|DownloadSize|Version|Packed. The numbers
// are written as the signed 32-bit values that the loader reads back into the same unsigned
// ones (4294967295 is written -1). Throws rivu::Error when the descriptor cannot be written
// so that it reads back the same: a Path that is blank, unsafe (see IsSafeRelativePath), or
// holds "|", a line break (CR, LF, U+2028) or NUL; a Path with blanks at its start is fine.
std::string FormatManifestLine(const tfile_descriptor& descriptor);

// The whole text: the UTF-8 mark, then one line per entry in key order, each ended by CR LF.
std::string FormatManifestText(const ManifestEntries& entries);

// Reads manifest text (any of the marks, or none) into entries, later lines winning, blank
// paths skipped, with no launcher logic and no globals touched. Throws rivu::Error naming the
// first bad line.
ManifestEntries ParseManifestText(std::string_view bytes);

}  // namespace rivu
