#pragma once
// Finding the program a Windows command line names (see process.h for the rules).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivu {

struct FoundProgram {
  std::string path;               // absolute native path of an existing regular file
  std::vector<std::string> args;  // the arguments after the program
};

// Tries the readings of ProgramCandidates in order; a reading without a folder is looked for
// in `searchDirs`, one with a folder relative to the process's current directory.
std::optional<FoundProgram> FindProgram(std::string_view commandLine,
                                        const std::vector<std::string>& searchDirs);

}  // namespace rivu
