#pragma once
// rivu-update's command line: the switches, the rate and the one installation folder.
#include <cstdint>
#include <optional>
#include <string>

namespace rivu {

struct UpdateToolOptions {
  bool fullCheck = false;
  bool verify = false;
  bool json = false;
  bool check = false;
  // The launcher's first argument the pass behaves as: "no_me" unless --no-it is given.
  std::string firstArgument = "no_me";
  std::optional<uint64_t> maxRate;  // --max-rate, bytes a second
  // Records INSTALL_DIR as the installation even when the recorded one still holds the game.
  bool move = false;
  // --uninstall: remove the installation INSTALL_DIR (uninstall.h); --yes: without asking.
  bool uninstall = false;
  bool yes = false;
  std::string dir;  // INSTALL_DIR as given ("~" and "~/..." already taken from the home folder)
};

// `dir` with a leading "~" or "~/" taken from `home`, as a shell does for an unquoted one (so
// that a quoted '~/Games/T' means the same folder as in the launcher's window); any other
// folder as given.
std::string FromHomeFolder(const std::string& dir, const std::string& home);

// Reads `argv` into `options`. Returns the exit code when the program is to end here: 0 after
// --help or --version (printed on standard output), 2 after a bad argument (the usage or the
// rate's complaint on standard error); nothing when the pass is to run.
std::optional<int> ParseUpdateToolOptions(int argc, char** argv, UpdateToolOptions& options);

// The short usage, on standard error.
void PrintUpdateToolUsage();

}  // namespace rivu
