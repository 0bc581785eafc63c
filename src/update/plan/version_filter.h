#pragma once
// Which entries of the manifest a normal update compares at all.
#include <cstdint>
#include <optional>

#include "manifest/manifest.h"
#include "platform/text.h"
#include "update/install/install_tree.h"
#include "update/job/update_request.h"

namespace rivu {

// In a normal update, drops every entry whose Version is neither 0 nor above
// `installedVersion` (unsigned comparison), and every entry at all under kCompareNothing.
// An entry that would be dropped is kept when its file is not in `tree` as a regular file of
// the manifest's size (deleted, truncated, replaced by a link): the recorded version only
// says what was installed, not that it is still there.
// The entry `keep` (the one that replaces the running launcher) is never dropped: the running
// launcher was found to differ already, and a version recorded by a pass that leaves the
// launcher alone (rivu-update, "no_me") says nothing about the launcher.
void FilterByVersion(Tmetafile& manifest, uint32_t installedVersion, SelfUpdatePolicy policy,
                     const InstallTree* tree = nullptr,
                     const std::optional<WideString>& keep = std::nullopt);

}  // namespace rivu
