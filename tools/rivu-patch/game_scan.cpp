/*
 * Walks the game folder recursively, reporting links on stderr and skipping them along with
 * anything that is not a regular file. Each relative path is checked part by part and joined into
 * the manifest's backslash path, and blank, drive-like or oversize entries stop the scan with an
 * error. The list is sorted by that path at the end, so the directory walk's own order never
 * matters.
 */
#include "game_scan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "manifest/path_safety.h"
#include "platform/error.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

// A name part that survives the trip through the manifest and back unchanged.
void CheckNamePart(const std::string& part, const fs::path& where) {
  if (part.find_first_of("\\|\r\n") != std::string::npos) {
    throw Error("file name \"" + where.string() +
                "\" holds \"\\\", \"|\" or a line break, which a manifest cannot list");
  }
  // If converting to wide text and back changes the bytes, they were not valid UTF-8; U+2028, the
  // Unicode line separator, is refused like a line break.
  if (Narrow(Widen(part)) != part || Widen(part).find(u'\u2028') != WideString::npos) {
    throw Error("file name \"" + where.string() + "\" is not plain UTF-8 text");
  }
}

}  // namespace

std::vector<GameFile> ScanGameDir(const std::string& gameDir) {
  std::error_code ec;
  if (!fs::is_directory(gameDir, ec)) throw Error("\"" + gameDir + "\" is not a folder");
  std::vector<GameFile> files;
  fs::recursive_directory_iterator it(gameDir, ec), end;
  if (ec) throw Error("cannot read folder \"" + gameDir + "\": " + ec.message());
  // increment(ec) reports failure through ec instead of throwing, so ec is checked at the top of
  // each pass.
  for (; it != end; it.increment(ec)) {
    if (ec) throw Error("cannot read folder below \"" + gameDir + "\": " + ec.message());
    const fs::directory_entry& entry = *it;
    // A link is skipped, never followed: what it points at may lie outside the game folder
    // ("leak.txt -> /etc/shadow"), and an installation never holds links anyway.
    if (entry.is_symlink(ec)) {
      std::fprintf(stderr,
                   "rivu-patch: skipped \"%s\": a symbolic link (only regular files are "
                   "published; put the file itself there to publish it)\n",
                   entry.path().string().c_str());
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;  // folders, and sockets or FIFOs are no files
    const fs::path relative = entry.path().lexically_relative(gameDir);
    WideString path;
    for (const fs::path& part : relative) {
      CheckNamePart(part.string(), entry.path());
      // Parts are joined with a backslash whatever the host separator: the parts a, b and c.txt
      // become a\b\c.txt.
      if (!path.empty()) path += u'\\';
      path += Widen(part.string());
    }
    if (Trim(path).empty()) throw Error("file name \"" + entry.path().string() + "\" is blank");
    if (!IsSafeRelativePath(path)) {
      throw Error("file name \"" + entry.path().string() + "\" starts like a drive (\"X:\")");
    }
    const uint64_t size = entry.file_size(ec);
    if (ec) throw Error("cannot read \"" + entry.path().string() + "\": " + ec.message());
    // 0xFFFFFFFF is the largest size accepted, so a file of exactly 4 GiB is refused too.
    if (size > 0xFFFFFFFFull) {
      throw Error("\"" + entry.path().string() +
                  "\" is 4 GiB or larger, which a manifest cannot list");
    }
    files.push_back({std::move(path), entry.path().string(), size});
  }
  std::sort(files.begin(), files.end(),
            [](const GameFile& a, const GameFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace rivu::patch
