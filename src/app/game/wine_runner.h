#pragma once
// Which program runs the Windows game client: the player's choice of wine.
//
// The runner is, in this order:
// 1. RIVU_WINE from the environment, when it is set and not empty;
// 2. the settings value "wine" (the launcher's settings key), when it is not empty;
// 3. `wine` on PATH.
// A choice holding a "/" is a file path ("~/" at its start stands for $HOME; a relative path is
// taken from the current directory); one without is a program name looked for on PATH
// ("wine-development"). The runner is started as `RUNNER PROGRAM.exe ARGS...` and
// `RUNNER wineboot -u`, as wine is; any compatible runner (a self-built wine, a wrapper script)
// will do. A choice that names no executable file is reported as it stands and is not replaced
// by another runner: the player asked for that one.
#include <optional>
#include <string>
#include <vector>

namespace rivu {

class TRegistry;

// The environment variable that names the runner.
inline constexpr char kWineRunnerVariable[] = "RIVU_WINE";
// The settings value that names the runner.
inline constexpr char16_t kWineRunnerSetting[] = u"wine";

enum class WineChoice { kEnvironment, kSettings, kPath };

struct TWineRunner {
  WineChoice choice = WineChoice::kPath;
  std::string asked;  // what was asked for: the variable's or setting's text, or "wine"
  std::optional<std::string> path;  // the executable found for it; nullopt: none
};

// Finds the runner from the environment's value (`fromEnvironment`, may be empty), the settings
// value (`fromSettings`, may be empty) and the folders of PATH (`pathFolders`).
TWineRunner FindWineRunner(const std::string& fromEnvironment, const std::string& fromSettings,
                           const std::vector<std::string>& pathFolders);

// The settings value "wine" below `keyPath` of `settings` (UTF-8); empty when there is no
// store, no such key or value, or a value that is not a string (that reason goes to stderr).
// The store is read through an accessor of its own: the key `settings` has open stays open.
std::string WineRunnerSetting(TRegistry* settings, std::u16string_view keyPath);

// The runner as this process's environment, `settings` and PATH choose it.
TWineRunner ChooseWineRunner(TRegistry* settings, std::u16string_view keyPath);

}  // namespace rivu
