#pragma once
// What one update pass is asked to do. The launcher builds a request from its settings (the
// window and rivu-update through the same function, app/state/update_request_builder.h); the
// engine reads nothing else of the launcher's state.
#include <cstdint>

#include "platform/text.h"

namespace rivu {

// Whether the pass may replace the running launcher.
enum class SelfUpdatePolicy {
  kAllowed,        // a launcher that differs from the manifest's is replaced and restarted
  kNever,          // the launcher's line is never synchronised (the argument "no_me")
  kCompareNothing  // kNever, and a normal update compares no file at all (the argument "no_it")
};

struct UpdateRequest {
  // The patch server as "host[:port]"; resolved to its address for the transfers.
  WideString patchHost;
  // Below the host, without leading or trailing separator: "zv\live".
  WideString serverPath = u"zv\\live";
  // The installation folder: a native absolute path without trailing separator.
  WideString installDir;
  // The folder the running launcher's program file is in, and that file's full path. The
  // launcher's manifest line is compared with launcherProgram itself, never with a path
  // relative to the current directory. Empty: no launcher runs this pass (its line is left
  // alone).
  WideString launcherDir;
  WideString launcherProgram;
  // The name under which the manifest lists the launcher ("TessaryII.exe").
  WideString launcherName = u"TessaryII.exe";
  // The version the installation holds (0: none; the pass then compares every file).
  uint32_t installedVersion = 0;
  // Compare every manifest entry, not only those changed since installedVersion.
  bool fullCheck = false;
  SelfUpdatePolicy selfUpdate = SelfUpdatePolicy::kAllowed;
};

}  // namespace rivu
