#pragma once
// The files of the installation whose bytes a pass can copy instead of downloading them, when
// a patch moves, renames or duplicates files. A copy is made only where a strong hash proves
// that the source holds the file to bring: the SHA-256 that signed metadata (a trusted key)
// gives the file to bring, equal to the SHA-256 the source is known to have. The 32-character
// fingerprint is a fold that different contents share (solid fills of one size, blocks swapped
// 32 bytes apart), and an unsigned tree states no SHA-256 the player reads: without a signature
// every file to bring is downloaded. Two kinds of files are sources: the listed files planning
// found up to date (their signed SHA-256 as installed, their fingerprint computed by the
// comparison; nothing is read again), and the files the manifest does not list (an old name, a
// renamed folder) whose size is one the pass needs, which are read once to be fingerprinted
// and hashed. A file the pass itself replaces is never a source: it changes while the pass runs.
// A pass never changes, moves or deletes a source; what it copies is hashed and compared with
// the signed SHA-256, like a download, before it is put in place.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "manifest/file_descriptor.h"
#include "trust/sha256.h"
#include "update/install/install_tree.h"

namespace rivu {

// One manifest entry as planning left it.
struct CopyPlanEntry {
  std::string relative;     // native relative path
  bool upToDate = false;    // found up to date: a source of the content below
  bool toBring = false;     // the pass brings it (it differs; not the running launcher)
  uint64_t size = 0;        // the installed file's size
  std::string fingerprint;  // the installed file's fingerprint, when the comparison read it
  const tfile_descriptor* entry = nullptr;  // the content the manifest gives it
  const trust::FileHash* sha256 = nullptr;  // its signed SHA-256 as installed (signed pass)
};

// By entry: the installed file to copy the entry from (native relative path), "" when it is
// downloaded. Only a `signedPass` copies (every entry is "" otherwise). The sources are the
// entries up to date and, when any entry is to be brought, the files not listed of a size one
// of them has (hashed too). Nothing changes.
std::vector<std::string> PickLocalCopies(const InstallTree& tree,
                                         const std::vector<CopyPlanEntry>& entries, bool signedPass,
                                         unsigned threads, std::stop_token stop);

class LocalCopySources {
 public:
  // A file of the installation (native relative path) with a known content; `sha256` when a
  // signed pass knows it.
  void Add(const std::string& relative, uint64_t size, const std::string& fingerprint,
           const std::optional<trust::FileHash>& sha256 = std::nullopt);

  // Walks the installation (links are not followed, staged files left out) for the regular
  // files that are not in `listed` (native relative paths) and whose size is in `sizes`, and
  // adds each with its fingerprint, read on `threads` threads; with `hashes`, with its SHA-256
  // too. Unreadable files and folders are skipped. Stops early once `stop` is requested.
  void AddUnlisted(const InstallTree& tree, const std::set<std::string>& listed,
                   const std::set<uint64_t>& sizes, bool hashes, unsigned threads,
                   std::stop_token stop);

  // The file holding the content of `size` bytes with `fingerprint` and the SHA-256 `sha256`;
  // null when the installation has none, or when `sha256` or the source's SHA-256 is unknown
  // (a fingerprint alone proves nothing).
  const std::string* Find(uint64_t size, const std::string& fingerprint,
                          const trust::FileHash* sha256 = nullptr) const;

 private:
  struct Source {
    std::string relative;
    std::optional<trust::FileHash> sha256;
  };
  std::map<std::pair<uint64_t, std::string>, std::vector<Source>> byContent_;
};

}  // namespace rivu
