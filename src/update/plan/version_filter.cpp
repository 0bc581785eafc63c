#include "update/plan/version_filter.h"

#include <vector>

#include "platform/native_path.h"
#include "platform/parallel_for.h"
#include "update/base/work_queue.h"
#include "update/plan/folder_cursor.h"

namespace rivu {

void FilterByVersion(Tmetafile& manifest, uint32_t installedVersion, SelfUpdatePolicy policy,
                     const InstallTree* tree, const std::optional<WideString>& keep) {
  if (policy == SelfUpdatePolicy::kCompareNothing) {
    manifest.Entries.clear();
    return;
  }
  // The entries the version would drop; their files are looked at on every core (a game of
  // 100,000 files has as many to look at in every normal update).
  std::vector<ManifestEntries::iterator> old;
  for (auto it = manifest.Entries.begin(); it != manifest.Entries.end(); ++it) {
    const tfile_descriptor& e = it->second;
    if (keep && it->first == *keep) continue;
    if (e.Version == 0 || e.Version > installedVersion) continue;
    old.push_back(it);
  }
  std::vector<char> drop(old.size(), 1);
  if (tree) {
    const unsigned workers = WorkQueue::DefaultWorkers();
    std::vector<FolderCursor> cursors = FolderCursor::PerWorker(*tree, workers);
    ParallelFor(old.size(), workers, [&](unsigned worker, size_t i) {
      const tfile_descriptor& e = old[i]->second;
      const TreeEntryState state = cursors[worker].Inspect(ToNativePath(e.Path));
      drop[i] = state.kind == TreeEntryState::kRegular && state.size == e.Size;
    });
  }
  for (size_t i = 0; i < old.size(); ++i)
    if (drop[i]) manifest.Entries.erase(old[i]);
}

}  // namespace rivu
