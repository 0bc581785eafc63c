/*
 * Produces the signed entries of the delta index and of each delta it names. Each is a plain entry
 * whose one hash stands as both installed and served. The short overload loads the index from
 * liveDir and maps every path to itself; the long one lets a caller read the files from staged
 * places first.
 */
#include "signed_deltas.h"

#include <filesystem>
#include <optional>

#include "delta/delta_index.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "trust/sha256.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

trust::SignedFile PlainEntry(const WideString& path, const std::string& nativePath,
                             const ManifestEntries& entries) {
  // A name shared with a manifest line would give one path two signed entries, so the name is
  // refused.
  if (entries.count(path)) {
    throw Error("the game file \"" + Narrow(path) +
                "\" has the name of a published delta file; rename it or publish with "
                "--deltas 0");
  }
  const trust::FileHash hash = trust::HashFile(nativePath);
  return trust::SignedFile{Narrow(path), hash, hash, false};
}

}  // namespace

std::vector<trust::SignedFile> SignedDeltaFiles(const std::string& liveDir,
                                                const ManifestEntries& entries) {
  const std::string indexFile = liveDir + "/" + delta::kDeltaIndexName;
  std::error_code ec;
  // With no index there is nothing to sign; an index that exists but cannot be loaded is an error.
  if (!fs::exists(indexFile, ec)) return {};
  std::string error;
  const std::optional<delta::DeltaIndex> index = delta::LoadDeltaIndex(indexFile, &error);
  if (!index) throw Error("the delta index cannot be signed: " + error);
  return SignedDeltaFiles(liveDir, entries, *index, indexFile,
                          [](const std::string& path) { return path; });
}

std::vector<trust::SignedFile> SignedDeltaFiles(
    const std::string& liveDir, const ManifestEntries& entries, const delta::DeltaIndex& index,
    const std::string& indexFile,
    const std::function<std::string(const std::string&)>& stagedPath) {
  std::vector<trust::SignedFile> files;
  // An index without deltas vouches for nothing; a client that trusts a key then never asks
  // for it.
  if (index.empty()) return files;
  files.push_back(PlainEntry(Widen(delta::kDeltaIndexName), indexFile, entries));
  std::error_code ec;
  for (const auto& [key, entry] : index.entries()) {
    // For example, key first part DATA\A.PAK and entry name NAME give
    // kDeltaFolder\DATA\A.PAK\NAME, with backslashes as in the manifest's paths.
    const WideString path =
        Widen(delta::kDeltaFolder) + u"\\" + key.first + u"\\" + Widen(entry.name);
    const std::string nativePath = stagedPath(liveDir + "/" + ToNativePath(path));
    if (!fs::is_regular_file(nativePath, ec)) {
      throw Error("the delta \"" + nativePath + "\" that the delta index names is missing");
    }
    trust::SignedFile file = PlainEntry(path, nativePath, entries);
    // installed.size is the byte count that HashFile read, and it must equal the size the index
    // states.
    if (file.installed.size != entry.size) {
      throw Error("the delta \"" + nativePath + "\" is not of the size the delta index gives");
    }
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace rivu::patch
