#pragma once
// The full path of the running program as it was when the process started.
//
// Linux reports a program file's current name through /proc/self/exe, so a launcher that has
// moved its own file aside (to "TessaryII.exe.old", before its replacement is put in place)
// would otherwise learn the new name. The path is therefore read once, while the process
// starts (before main), and kept; " (deleted)" is never part of it.
#include <string>

namespace rivu {

// E.g. "/home/ann/Games/TessaryII/TessaryII.exe"; "" if /proc/self/exe cannot be read.
const std::string& RunningProgramPath();

}  // namespace rivu
