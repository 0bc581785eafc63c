#pragma once
// Starting the game client when the player presses play.
//
// The client is started detached (its own session, see platform/process.h), so it outlives
// the launcher, which closes right after a successful start. Before returning, the start waits
// until the client ends or ten seconds pass, whichever comes first; for a native client the
// outcome of the wait does not matter, a client that ends at once still counts as started.
// The waits pump the window's events when the caller hands in a pump (game_wait.h). The
// preparation of a wine prefix, which may take minutes, can be stopped by the player: the
// caller's stop question ends it, and then nothing is started.
//
// A native client (an ELF program, a "#!" script) starts directly, by the Windows command-line
// rules. A Windows client ("MZ") runs through the player's wine, in the installation's own
// prefix, prepared on first use (wine_start.h); what goes wrong there is told in its own words
// rather than as the generic start error.
#include <cstdint>
#include <string>

#include "app/game/game_wait.h"
#include "platform/text.h"

namespace rivu {

class TRegistry;

// Shown in a message box when neither executable could be started.
inline constexpr char kGameStartErrorText[] =
    "Произошла ошибка при запуске игры, пожалуйста произведите полную проверку";

// How long a start waits for the started client to end.
inline constexpr uint32_t kGameStartWaitMs = 10000;

// What the start may use of its caller.
struct TGameStartHooks {
  TWaitPump pump;                 // between the slices of every wait
  TStopAsked stop;                // after the pump while wine prepares a prefix: true stops
  TStatusText status;             // the status line while wine prepares a prefix
  TRegistry* settings = nullptr;  // the settings store (its value "wine"); null: none
};

struct TGameStartResult {
  bool started = false;
  std::string message;   // when not started: what the player is told (UTF-8)
  std::string details;   // and its technical side, for the message's details (may be empty)
  bool stopped = false;  // not started because the player stopped it: no failure, no message
};

// Starts `commandLine` (Windows command-line rules) with `currentDir` as its working folder,
// then waits up to `waitMs` for it to end, calling `pump` between slices when one is given.
// True when the process was created; false (the reason on stderr) when it could not be.
bool StartAndWait(std::u16string_view commandLine, std::u16string_view currentDir, uint32_t waitMs,
                  const TWaitPump& pump = {});

// StartAndWait with the ten-second wait.
bool startclient(std::u16string_view commandLine, std::u16string_view currentDir,
                 const TWaitPump& pump = {});

// Starts the game client of `installDir`: `installDir` + "/reraduDirozud.exe", and when that
// cannot be started `installDir` + "/system/zv.exe", both with `installDir` as their working
// folder; only the first that starts is run. Not started: the message is the wine failure
// when a Windows client met one (no runner, a prefix that could not be prepared, a runner that
// failed), else kGameStartErrorText. Stopped by the player (hooks.stop) while wine prepared the
// prefix: not started, `stopped`, no message, and the second executable is not tried either.
// The "wine" value is read below SettingsKeyPath.
TGameStartResult StartGameClient(std::u16string_view installDir, const TGameStartHooks& hooks = {});

}  // namespace rivu
