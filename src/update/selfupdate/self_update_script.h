#pragma once
// The command script that hands the installation over to a new launcher.
#include "platform/text.h"

namespace rivu {

// The script's file name in the installation folder.
inline constexpr char16_t kSelfUpdateScriptName[] = u"selfupdate.cmd";

// Writes `installDir` + "\selfupdate.cmd" (overwriting it), eight lines ending in CR LF, no
// byte-order mark, with exe = the file-name part of `runningProgram` (the running launcher's
// path as it was when the launcher started) and name = `launcherName`:
//   @echo off
//   <the first two characters of InstallDir>
//   cd "<InstallDir in the OEM code page>"
//   taskkill /IM <exe> /F
//   start <exe>
//   del "<exe>.old"
//   echo yes| del "<name>.old"
//   del "selfupdate.cmd"
// Run by the script runner (platform/script_runner.h), it ends the running launcher (only the
// process whose program is this folder's launcher file, see script_runner.h), starts
// the new one from the installation folder and deletes the old file and itself. Throws Error
// when the file cannot be created, written or closed; after the first failure nothing more is
// written.
void WriteSelfUpdateScript(std::u16string_view installDir, std::u16string_view runningProgram,
                           std::u16string_view launcherName);

}  // namespace rivu
