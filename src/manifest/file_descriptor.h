#pragma once
// One line of the update manifest: a game file with its fingerprint, sizes, version and
// storage form.
//
// A line holds six fields separated by "|": Path|Fingerprint|Size|DownloadSize|Version|Packed,
// e.g. system\zv.dll|PQR00000000000000000000000000003|3|15|7|1.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace rivu {

// Reads the field at `pos` (0-based, advanced): skips every "|" there, then takes the text up
// to, not including, the next "|" or the end of the line; `pos` stays on that "|". So leading
// "|" are ignored, a run of "|" separates like one, and a missing field reads as "".
WideString NextField(std::u16string_view line, size_t& pos);

class tfile_descriptor {
 public:
  // Relative to the target folder, "\" between levels, kept exactly as written; the map key.
  WideString Path;
  // 32 characters out of "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" (narrow text).
  std::string Fingerprint;
  uint32_t Size = 0;          // the file's own size; only checked to be a number
  uint32_t DownloadSize = 0;  // bytes fetched for this file; weights the progress
  uint32_t Version = 0;       // version in which the file last changed; 0: compare always
  int32_t Packed = 0;         // 1: stored LZMA-compressed as Path + ".zip"

  // Fills the descriptor from one line. True when the line is blank (Path stays empty) or all
  // six fields were read; false when the line is bad: a numeric field that does not convert
  // (see ParseManifestNumber), or a Path that could lead outside the target folder (absolute, a
  // drive, a "\\" prefix or a ".." part). Text after the sixth field is ignored.
  bool ParseLine(std::u16string_view line);
};

}  // namespace rivu
