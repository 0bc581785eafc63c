/*
 * StartGameClient tries each client command line in order. A Windows program goes through a single
 * TWineStart shared by both tries, so the runner lookup and the prefix preparation happen at most
 * once. Any other program goes through startclient, a plain start followed by a pumped ten-second
 * wait.
 */
#include "app/game/game_launch.h"

#include <cstdio>
#include <string>

#include "app/game/game_command_line.h"
#include "app/game/wine_start.h"
#include "app/state/launcher_settings.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "platform/process.h"

namespace rivu {

bool StartAndWait(std::u16string_view commandLine, std::u16string_view currentDir, uint32_t waitMs,
                  const TWaitPump& pump) {
  std::string error;
  std::optional<TProcess> process = StartProcess(commandLine, currentDir, &error);
  if (!process) {
    ReportDiagnostic("the game client did not start: " + error);
    return false;
  }
  // The wait's outcome is discarded: a client that exits at once or outlives the wait counts as
  // started all the same.
  WaitPumping(*process, waitMs, pump);
  return true;
}

bool startclient(std::u16string_view commandLine, std::u16string_view currentDir,
                 const TWaitPump& pump) {
  return StartAndWait(commandLine, currentDir, kGameStartWaitMs, pump);
}

TGameStartResult StartGameClient(std::u16string_view installDir, const TGameStartHooks& hooks) {
  TWineStartSetup setup;
  setup.installDir = ToNativePath(installDir);
  setup.settings = hooks.settings;
  // An empty SettingsKeyPath falls back to the default settings key.
  setup.settingsKey =
      SettingsKeyPath.empty() ? WideString(kDefaultSettingsKeyPath) : SettingsKeyPath;
  setup.clientWaitMs = kGameStartWaitMs;
  setup.pump = hooks.pump;
  setup.status = hooks.status;
  setup.stop = hooks.stop;
  // Built before the loop, so its cached runner, prefix state and failure texts carry over from
  // the first executable to the second.
  TWineStart wine(std::move(setup));

  for (const WideString& line : GameClientCommandLines(installDir)) {
    std::optional<FoundProgram> program = FindCommandLineProgram(line);
    if (program && IsWindowsProgram(program->path)) {
      if (wine.Start(program->path, program->args)) return {true, {}, {}};
      // A stop by the player ends the whole start, and the fallback executable is not tried.
      if (wine.Stopped()) return {false, {}, {}, true};
    } else if (startclient(line, installDir, hooks.pump)) {
      return {true, {}, {}};
    }
  }
  const std::string& wineFailure = wine.FailureText();
  // A wine failure text takes precedence over the generic message, even when the other executable
  // failed as a native start.
  if (wineFailure.empty()) return {false, kGameStartErrorText, {}};
  return {false, wineFailure, wine.FailureDetails()};
}

}  // namespace rivu
