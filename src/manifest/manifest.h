#pragma once
// The update manifest: every file the patch server offers, loaded from the downloaded
// "update.crc.zip" (an LZMA-alone stream holding the manifest text).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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

// The largest decoded manifest text that Load reads (a real one is a few megabytes).
inline constexpr uint64_t kMaxManifestTextBytes = 64ull * 1024 * 1024;

class Tmetafile {
 public:
  // Sum of DownloadSize over every line with a non-blank Path, including the lines that do not
  // enter Entries and those whose entry is later replaced.
  double TotalDownloadSize = 0;
  // The game files to synchronise, in key order. Of two lines with one Path the later wins.
  ManifestEntries Entries;
  // Why the last Load failed ("" after a success); for diagnostics only.
  std::string LastError;

  // Loads the downloaded manifest at `path` (a composed path, "...\update.crc.zip"):
  //  - the file must be at least 5 bytes long (else false at once, nothing decoded or deleted)
  //    and begin with 5D 00 00 80 (else "Error in zip file");
  //  - it is decoded beside itself to the same name with the extension ".txt";
  //  - SelfUpdatePending is cleared, the text read, the ".zip" deleted;
  //  - every line is parsed; a bad one fails the load ("Ошибка загрузки списка обновлений");
  //    blank paths are skipped; the launcher's line (its file-name part equals LauncherExeName,
  //    ASCII case ignored) sets SelfUpdatePending when the launcher file in the launcher folder
  //    (LauncherDirOverride, else the current directory) has another fingerprint and the first
  //    argument is neither "no_it" nor "no_me", and enters Entries only then; every other line
  //    enters Entries; LatestVersion rises to the highest Version, TotalDownloadSize sums up.
  // The ".txt" file is deleted on every way out but the short-file one. Every failure is
  // caught here: the result is false and LastError says why.
  bool Load(std::u16string_view path);

 private:
  bool LoadText(const std::string& zipPath, const std::string& txtPath);
  void EnterLine(tfile_descriptor descriptor);
};

// The path with its extension (the text from the last "." after the last separator) replaced
// by `extension`, or with `extension` appended when it has none.
WideString ChangeFileExt(std::u16string_view path, std::u16string_view extension);

}  // namespace rivu
