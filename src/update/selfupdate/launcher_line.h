#pragma once
// What a pass does with the manifest's line for the launcher itself.
#include <optional>

#include "manifest/manifest.h"
#include "platform/text.h"
#include "update/job/update_request.h"

namespace rivu {

enum class LauncherLineAction {
  kLeaveAlone,  // not synchronised this pass
  kAsGameFile,  // synchronised like any game file: the installation's copy of the launcher,
                // while the running launcher lives elsewhere and is never touched
  kSelfUpdate,  // the running launcher differs: replace it and hand over to the new one
};

// The decision for one launcher line. `runsFromInstallation`: the running launcher's program
// file is the file this line names in the installation. `differs`: that file's fingerprint is
// not the line's.
//   policy           runs from installation          runs elsewhere (or none runs)
//   kAllowed         differs: kSelfUpdate, else      kAsGameFile
//                    kLeaveAlone
//   kNever           kLeaveAlone                     kLeaveAlone
//   kCompareNothing  kLeaveAlone                     kLeaveAlone
LauncherLineAction DecideLauncherLine(bool runsFromInstallation, bool differs,
                                      SelfUpdatePolicy policy);

// Applies the decision to every launcher line of `manifest`, in manifest order: a line that
// is synchronised enters Entries (a later line of the same path replaces or removes an earlier
// one). Returns the key of the entry that replaces the running launcher, if any. The running
// launcher's program counts as the installation's when it is request.installDir + "/" + the
// line's path: the names compared exactly, as Linux names are, and the folders by device and
// inode, so that an installation folder reached through a symbolic link is the same folder.
// Its fingerprint is taken from that program file itself, never from a path relative to the
// current directory.
std::optional<WideString> PlaceLauncherLines(Tmetafile& manifest, const UpdateRequest& request);

}  // namespace rivu
