#pragma once
// The one place where the launcher turns its settings into an update request, and the one
// place where it records what a pass achieved. The window, rivu-update and the tests all go
// through these.
#include <string>
#include <string_view>

#include "platform/package_files.h"
#include "platform/text.h"
#include "update/update.h"

namespace rivu {

class TRegistry;

// The version `settings` record for `installDir`: "version" while "path" names that folder
// exactly, as an unsigned 32-bit number (every value is a version), else 0 (also when either
// cannot be read).
uint32_t InstalledVersionOf(const TRegistry& settings, std::u16string_view installDir);

// The first command-line argument as a self-update policy: "no_it" compares nothing on a
// normal update, "no_me" never replaces the launcher, anything else allows it (exact,
// case-sensitive).
SelfUpdatePolicy PolicyFromArgument(const std::string& firstArgument);

// A request from the launcher's settings (PatchHost, InstallDir, LauncherExeName, and "version"
// of Settings), its first command-line argument (`firstArgument`, see PolicyFromArgument),
// the trusted keys (compiled in and
// ${XDG_CONFIG_HOME:-~/.config}/rivu/trusted-keys.pem), the highest signed version accepted so
// far ("trusted_version"), and the patch server's address as an URL when RIVU_PATCH_URL or the
// settings value "patch_url" gives one ("https://host[:port]/path"), further servers from
// "mirrors" ("host1;host2:8080"), a bandwidth cap from "max_rate" ("5M", see byte_rate.h), and
// the connections per server from "connections" (1 to 64; 32 when absent or unreadable). The
// installed version counts only while "path" names InstallDir exactly: a version recorded for
// another folder reads as 0, so that the pass compares every file. `launcherProgram` is the running
// launcher's program file (empty for a tool that is not the launcher: the launcher's line is then
// left alone); a launcher that the package installed (the package's file list names it;
// `packageFileList` says where that list comes from, see platform/package_files.h) never replaces
// itself, wherever it lies.
UpdateRequest BuildUpdateRequest(bool fullCheck, const std::string& firstArgument,
                                 std::u16string_view launcherProgram,
                                 std::string_view packageFileList = kAskPackageManager);

// Names on standard error and in the launcher's log the settings a request leaves aside because
// they cannot be read (a "max_rate" that is no rate caps nothing), so that a player who set
// them learns why. For a pass that runs; a check writes no log.
void ReportIgnoredSettings();

// Records a successful outcome: "version" := outcome.version, written only while "path" still
// names `installDir` (one pass cannot record its version over another folder's); a signed
// version also raises "trusted_version", which never goes down, and "unfinished" goes back to 0.
// A failure writes nothing but, when it may have changed files (outcome.installationChanged),
// "unfinished" := 1 for that folder. True when it wrote the version. Errors of the store leave
// as rivu::Error.
bool RecordUpdateOutcome(TRegistry& settings, std::u16string_view installDir,
                         const UpdateOutcome& outcome);

}  // namespace rivu
