/*
 * Finds which manifest entries are already installed, in two parallel passes over the entries: the
 * first stats each path through a per-worker FolderCursor, and the second reads only the files
 * worth reading and fingerprints them while CheckProgress counts their bytes. Comparison holds the
 * signature and the verify option, which decide both what is read and what counts as up to date.
 * CheckFreeSpace then sums what the plans leave to download and compares it with the space free on
 * the installation's file system.
 */
#include "update/plan/installed_comparison.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "manifest/fingerprint.h"
#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "update/base/update_error.h"
#include "update/base/work_queue.h"
#include "update/job/signed_update.h"
#include "update/plan/check_progress.h"
#include "update/plan/folder_cursor.h"

namespace rivu {
namespace {

class Comparison {
 public:
  Comparison(const InstallTree& tree, const trust::SignedMetadata* signature, bool verifyHashes)
      : tree_(tree), signature_(signature), verifyHashes_(verifyHashes) {}

  // The fingerprint decides, whatever the manifest's size says; only a signed size binds,
  // and then a file of another size needs no reading.
  bool WorthReading(const tfile_descriptor& entry, const TreeEntryState& state) const {
    // With a signature, a signed size of 4096 and an installed size of 4000, the file is not read
    // and its plan stays not up to date.
    return state.kind == TreeEntryState::kRegular && (!signature_ || state.size == entry.Size);
  }

  void PlanEntry(const tfile_descriptor& entry, const TreeEntryState& state, CheckProgress& check,
                 FolderCursor& cursor, FilePlan& plan) const {
    plan.isFolder = state.kind == TreeEntryState::kFolder;
    // The execute bits are dropped: an installed 0755 gives 0644.
    if (state.kind == TreeEntryState::kRegular) plan.baseMode = state.permissions & 0666;
    plan.size = state.size;
    if (!WorthReading(entry, state)) return;
    // Made before the open, so that even a file that fails to open has its size counted when
    // progress goes out of scope.
    CheckProgress::File progress(check, entry.Path, state.size);
    UniqueFd fd = cursor.OpenRegular(plan.relative);
    if (fd.Valid()) {
      plan.fingerprint = ComputeDescriptorFingerprint(
          fd.Get(), [&progress](size_t bytes) { progress.Add(bytes); }, state.size);
    }
    plan.upToDate = plan.fingerprint == entry.Fingerprint && HasSignedHash(entry, plan.relative);
  }

 private:
  // Asked only with a signature and the verify option: the installed file's SHA-256.
  bool HasSignedHash(const tfile_descriptor& entry, const std::string& relative) const {
    if (!signature_ || !verifyHashes_) return true;
    UniqueFd fd = tree_.OpenRegular(relative);
    // The file is opened a second time, through the tree rather than the cursor, and hashed in
    // full.
    return fd.Valid() && HashDescriptor(fd.Get()) == SignedEntry(*signature_, entry.Path).installed;
  }

  const InstallTree& tree_;
  const trust::SignedMetadata* signature_;
  bool verifyHashes_;
};

}  // namespace

std::vector<FilePlan> CompareInstalled(const InstallTree& tree,
                                       const std::vector<const tfile_descriptor*>& entries,
                                       TUpdateThreadParam& job,
                                       const trust::SignedMetadata* signature, bool verifyHashes) {
  const Comparison comparison(tree, signature, verifyHashes);
  std::vector<FilePlan> plans(entries.size());
  std::vector<TreeEntryState> states(entries.size());
  const unsigned workers = WorkQueue::DefaultWorkers();
  // Each thread looks through the folder of its last file (folder_cursor.h).
  std::vector<FolderCursor> cursors = FolderCursor::PerWorker(tree, workers);
  ParallelFor(entries.size(), workers, [&](unsigned worker, size_t i) {
    // A cancelled entry keeps an empty relative path, which CheckFreeSpace skips.
    if (job.Cancelled) return;
    plans[i].relative = ToNativePath(entries[i]->Path);
    states[i] = cursors[worker].Inspect(plans[i].relative);
    // A packed file's download that an older launcher left beside it, for the pass to remove.
    if (entries[i]->Packed == 1 && states[i].kind == TreeEntryState::kRegular) {
      plans[i].oldDownloadBeside =
          cursors[worker].Inspect(plans[i].relative + ".zip").kind == TreeEntryState::kRegular;
    }
  });
  uint64_t bytesToCheck = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    if (comparison.WorthReading(*entries[i], states[i])) bytesToCheck += states[i].size;
  // Made only after every size is known; its destructor, when this function returns, marks all
  // bytes compared even after a cancel.
  CheckProgress check(job, bytesToCheck);
  ParallelFor(entries.size(), workers, [&](unsigned worker, size_t i) {
    if (!job.Cancelled)
      comparison.PlanEntry(*entries[i], states[i], check, cursors[worker], plans[i]);
  });
  return plans;
}

void CheckFreeSpace(const InstallTree& tree, const std::vector<const tfile_descriptor*>& entries,
                    const std::vector<FilePlan>& plans, const trust::SignedMetadata* signature,
                    TUpdateThreadParam& job) {
  uint64_t downloads = 0, largest = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (plans[i].upToDate || plans[i].relative.empty()) continue;
    const trust::SignedFile* signedFile =
        signature ? &SignedEntry(*signature, entries[i]->Path) : nullptr;
    downloads += signedFile ? signedFile->served.size : entries[i]->DownloadSize;
    largest = std::max<uint64_t>(largest, entries[i]->Size);
  }
  struct statvfs fs;
  if (downloads == 0 || ::fstatvfs(tree.RootFd(), &fs) != 0) return;
  // f_bavail counts the blocks available without privileges, in units of f_frsize.
  const uint64_t free = uint64_t{fs.f_bavail} * fs.f_frsize;
  // The largest file's full size is added on top of the downloads: with 300 MiB to download and a
  // largest file of 2048 MiB, 2348 MiB are needed.
  const uint64_t needed = downloads + largest;
  job.SpaceNeeded = needed;
  job.SpaceFree = free;
  if (needed > free) {
    // Rounds up to whole MiB: 1 byte gives 1, and 1048577 bytes give 2.
    auto mib = [](uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); };
    throw UpdateError(FailureKind::kDiskFull, "not enough free space in \"" + tree.Root() +
                                                  "\": the update needs " + mib(needed) + " MiB, " +
                                                  mib(free) + " MiB are free");
  }
}

}  // namespace rivu
