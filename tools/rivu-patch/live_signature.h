#pragma once
// The update.sig of the published tree as its own text reads, its signatures not checked: the
// manifest it covers and the keys that signed it. A build, a merge and a signing look at it
// under the tree's lock before they write anything:
//  - an update.sig that does not cover the manifest is what a build stopped between renaming
//    the manifest and the signature into place leaves (every launcher that checks signatures
//    refuses that tree); the switch is finished first;
//  - the keys that signed it are the ones players trust: signing with none of them would lock
//    out every player who trusts only those, so that takes an explicit --drop-keys.
#include <string>
#include <vector>

#include "trust/ed25519.h"

namespace rivu::patch {

// When update.sig does not cover the manifest of `liveDir`: puts the update.sig that the
// stopped build staged beside it into place, when it is still there, covers the manifest and
// has not expired, and returns a note saying so. Without one, a signing (`signing`) is told in
// the note that it signs the tree anew; anything else is refused with rivu::Error saying what
// to run (rivu-patch sign ... `serverRoot`). "" when there is nothing to finish (no manifest, no
// update.sig, or one that covers the manifest or cannot be read as a signed document).
std::string FinishInterruptedSwitch(const std::string& liveDir, const std::string& serverRoot,
                                    bool signing);

// The ids of the keys that signed the update.sig of `liveDir`, in its order; none when there is
// no update.sig or it cannot be read as a signed document.
std::vector<std::string> LiveSigners(const std::string& liveDir);

// Refuses (rivu::Error naming them) to sign the tree of `liveDir` with `keys` when none of them
// signed its update.sig, unless `dropKeys`. A note naming the keys dropped when `dropKeys` let
// every one of them go, else "".
std::string CheckSignersKept(const std::string& liveDir, const std::vector<trust::SecretKey>& keys,
                             bool dropKeys);

}  // namespace rivu::patch
