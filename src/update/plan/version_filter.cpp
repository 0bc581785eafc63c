#include "update/plan/version_filter.h"

#include "platform/native_path.h"

namespace rivu {

void FilterByVersion(Tmetafile& manifest, uint32_t installedVersion, SelfUpdatePolicy policy,
                     const InstallTree* tree, const std::optional<WideString>& keep) {
  const bool compareNothing = policy == SelfUpdatePolicy::kCompareNothing;
  std::erase_if(manifest.Entries, [&](const auto& item) {
    const tfile_descriptor& e = item.second;
    if (compareNothing) return true;
    if (keep && item.first == *keep) return false;
    if (e.Version == 0 || e.Version > installedVersion) return false;
    if (!tree) return true;
    const TreeEntryState state = tree->Inspect(ToNativePath(e.Path));
    return state.kind == TreeEntryState::kRegular && state.size == e.Size;
  });
}

}  // namespace rivu
