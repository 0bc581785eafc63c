#pragma once
// The update manifest: every file the patch server offers, loaded from the downloaded
// "update.crc.zip" (an LZMA-alone stream holding the manifest text).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/file_descriptor.h"
#include "platform/text.h"

namespace rivu {

// The order in which the entries are visited: keys compared as sequences of UTF-16 code units,
// each an unsigned 16-bit number, first unequal unit deciding, a key that begins another
// coming first; case-sensitive, no locale. (This is std::u16string's own order.)
struct ManifestKeyLess {
  bool operator()(const WideString& a, const WideString& b) const { return a < b; }
};

using ManifestEntries = std::map<WideString, tfile_descriptor, ManifestKeyLess>;

// The largest decoded manifest text that is read (a real one is a few megabytes).
inline constexpr uint64_t kMaxManifestTextBytes = 64ull * 1024 * 1024;
// The largest packed manifest that is read or downloaded.
inline constexpr uint64_t kMaxPackedManifestBytes = 32ull * 1024 * 1024;

class Tmetafile {
 public:
  // Sum of DownloadSize over every line with a non-blank Path, including the lines that do not
  // enter Entries and those whose entry is later replaced.
  double TotalDownloadSize = 0;
  // The game files to synchronise, in key order. Of two lines with one Path the later wins.
  // The launcher's own lines are not here (see LauncherLines).
  ManifestEntries Entries;
  // The lines whose file-name part is the launcher's name (ASCII case ignored), in manifest
  // order. Whether one of them is synchronised is the update engine's decision: it depends on
  // the running launcher and on the self-update policy.
  std::vector<tfile_descriptor> LauncherLines;
  // The highest Version of any line, the launcher's included (0 for an empty manifest).
  uint32_t LatestVersion = 0;
  // Why the last load failed ("" after a success); for diagnostics only.
  std::string LastError;

  // Loads the downloaded manifest file at `path` (a composed path, "...\update.crc.zip"):
  //  - the file must be a regular file of at least 5 bytes (else false at once, nothing
  //    deleted) and at most kMaxPackedManifestBytes, beginning with 5D 00 00 80 (else
  //    "Error in zip file");
  //  - it is decoded in memory, never to more than kMaxManifestTextBytes, and then deleted;
  //  - the lines are parsed as LoadPacked does.
  // A text file "update.crc.txt" that an older launcher left beside it is deleted. Every
  // failure is caught here: the result is false and LastError says why.
  bool Load(std::u16string_view path, std::u16string_view launcherName);

  // Loads a packed manifest held in memory (the header test, the decoding with its cap, the
  // lines): every line is parsed; a bad one fails the load ("Ошибка загрузки списка
  // обновлений"); blank paths are skipped; the launcher's lines go to LauncherLines, every
  // other line to Entries; LatestVersion rises to the highest Version, TotalDownloadSize sums
  // up. False with LastError on any failure.
  bool LoadPacked(std::string_view packed, std::u16string_view launcherName);

 private:
  void ParseText(const std::string& bytes, std::u16string_view launcherName);
  void EnterLine(tfile_descriptor descriptor, std::u16string_view launcherName);
};

// The path with its extension (the text from the last "." after the last separator) replaced
// by `extension`, or with `extension` appended when it has none.
WideString ChangeFileExt(std::u16string_view path, std::u16string_view extension);

}  // namespace rivu
