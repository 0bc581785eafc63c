/*
 * Gathers copy sources for a signed pass: PickLocalCopies adds the up-to-date listed files and
 * collects the sizes of the files to bring. AddUnlisted then walks the tree with Collect for
 * unlisted files of those sizes, fingerprints and hashes them in parallel, and adds them. Sources
 * are indexed by size and fingerprint, and Find accepts one only when its SHA-256 equals the
 * entry's signed one.
 */
#include "update/plan/local_copy_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "manifest/fingerprint.h"
#include "platform/folder_entries.h"
#include "platform/parallel_for.h"
#include "platform/whole_file.h"
#include "update/base/update_error.h"
#include "update/job/signed_update.h"

namespace rivu {
namespace {

// Folders below the installation deeper than this are not looked through.
constexpr int kMaxDepth = 32;

struct Found {
  std::string relative;
  uint64_t size = 0;
};

// Collects the files of one folder before descending, then recurses into its subfolders; the root
// is depth 0, so files in folders up to kMaxDepth levels down are still gathered, and only the
// folders below them are skipped.
void Collect(int folderFd, const std::string& prefix, int depth,
             const std::set<std::string>& listed, const std::set<uint64_t>& sizes,
             std::stop_token stop, std::vector<Found>& found) {
  std::vector<std::string> folders;
  for (const FolderEntry& e : ReadFolderEntries(folderFd)) {
    const std::string relative = prefix + e.name;
    const uint64_t size = static_cast<uint64_t>(e.status.st_size);
    if (S_ISDIR(e.status.st_mode)) {
      folders.push_back(e.name);
    } else if (S_ISREG(e.status.st_mode) && !IsTemporaryName(e.name) && sizes.count(size) &&
               !listed.count(relative)) {
      // A file a pass staged (a partial download, a file not yet in place) is never a source.
      found.push_back({relative, size});
    }
  }
  if (depth >= kMaxDepth) return;
  for (const std::string& f : folders) {
    if (stop.stop_requested()) return;
    // O_NOFOLLOW with O_DIRECTORY fails on a link, so a link to a folder is not entered.
    UniqueFd sub(::openat(folderFd, f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Valid()) Collect(sub.Get(), prefix + f + "/", depth + 1, listed, sizes, stop, found);
  }
}

}  // namespace

void LocalCopySources::Add(const std::string& relative, uint64_t size,
                           const std::string& fingerprint,
                           const std::optional<trust::FileHash>& sha256) {
  // An entry never fingerprinted adds nothing, so Find can never pick it.
  if (fingerprint.empty()) return;
  // Several files may share one content; each is kept, in the order added.
  byContent_[{size, fingerprint}].push_back({relative, sha256});
}

void LocalCopySources::AddUnlisted(const InstallTree& tree, const std::set<std::string>& listed,
                                   const std::set<uint64_t>& sizes, bool hashes, unsigned threads,
                                   std::stop_token stop) {
  if (sizes.empty() || tree.RootFd() < 0) return;
  std::vector<Found> found;
  Collect(tree.RootFd(), "", 0, listed, sizes, stop, found);
  std::vector<std::string> fingerprints(found.size());
  std::vector<std::optional<trust::FileHash>> sha256(found.size());
  // Each thread writes only its own slot; the map is filled afterwards on this thread, as Add is
  // not locked.
  ParallelFor(found.size(), threads, [&](unsigned, size_t i) {
    if (stop.stop_requested()) return;
    UniqueFd fd = tree.OpenRegular(found[i].relative);
    if (!fd.Valid()) return;
    fingerprints[i] = ComputeDescriptorFingerprint(fd.Get());
    try {
      if (hashes) sha256[i] = HashDescriptor(fd.Get());
    } catch (const UpdateError&) {
      fingerprints[i].clear();  // unreadable: not a source
    }
  });
  for (size_t i = 0; i < found.size(); ++i)
    Add(found[i].relative, found[i].size, fingerprints[i], sha256[i]);
}

const std::string* LocalCopySources::Find(uint64_t size, const std::string& fingerprint,
                                          const trust::FileHash* sha256) const {
  if (!sha256) return nullptr;
  const auto it = byContent_.find({size, fingerprint});
  if (it == byContent_.end()) return nullptr;
  for (const Source& source : it->second)
    if (source.sha256 && *source.sha256 == *sha256) return &source.relative;
  return nullptr;
}

std::vector<std::string> PickLocalCopies(const InstallTree& tree,
                                         const std::vector<CopyPlanEntry>& entries, bool signedPass,
                                         unsigned threads, std::stop_token stop) {
  std::vector<std::string> copyFrom(entries.size());
  if (!signedPass) return copyFrom;  // no strong hash to prove a copy right: all downloaded
  LocalCopySources sources;
  std::set<std::string> listed;
  std::set<uint64_t> sizes;
  for (const CopyPlanEntry& e : entries) {
    // Every listed path, including the ones to bring, is kept out of the walk over unlisted files.
    listed.insert(e.relative);
    if (e.upToDate) {
      sources.Add(e.relative, e.size, e.fingerprint,
                  e.sha256 ? std::optional(*e.sha256) : std::nullopt);
    } else if (e.toBring) {
      sizes.insert(e.entry->Size);
    }
  }
  // No entry to bring: no walk and no copy.
  if (sizes.empty()) return copyFrom;
  sources.AddUnlisted(tree, listed, sizes, true, threads, stop);
  for (size_t i = 0; i < entries.size(); ++i) {
    const CopyPlanEntry& e = entries[i];
    if (!e.toBring) continue;
    // Looked up by the content the manifest gives, not by the installed file's.
    const std::string* source = sources.Find(e.entry->Size, e.entry->Fingerprint, e.sha256);
    if (source) copyFrom[i] = *source;
  }
  return copyFrom;
}

}  // namespace rivu
