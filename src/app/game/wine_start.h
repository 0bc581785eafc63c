#pragma once
// Starting the game's Windows client through wine, the way Linux game launchers do.
//
// - The runner is the player's choice (wine_runner.h). None found: nothing is started and the
//   player is told that wine is needed and how to get it.
// - The client runs in the installation's own prefix (wine_prefix.h): WINEPREFIX is set to it
//   unless the environment already sets WINEPREFIX. WINEDEBUG is "-all" unless the environment
//   sets it (to anything, even empty). The working folder is the installation folder.
// - A prefix that is not ready is prepared first with `RUNNER wineboot -u`, while the status
//   line says "Подготовка Wine…"; the wait for it pumps the window's events and gives up after
//   kWinePrepareWaitMs (the prefix then counts as failed, wineboot is left to finish). The
//   player may stop it (the setup's stop question): wineboot and what it started are ended,
//   nothing is started, and Stopped() tells so; that is no failure. A preparation that did not
//   end well (stopped, failed, cut short by anything) leaves the prefix unready
//   (wine_prefix.h), so the next start prepares it again.
// - Like every start, the runner has no console: standard input is /dev/null, and its standard
//   output and error go to WineOutputPath() (emptied at each start), so that its reasons are
//   at hand when it fails.
// - The client counts as started when the runner still runs after the start's wait
//   (kGameStartWaitMs) or ended with exit status 0 within it. A runner that ends within the wait
//   with another status failed: wine reports its own failures (a broken prefix, a missing DLL, a
//   file it cannot load) only by its exit status and output. Then the reason — the command, the
//   exit status and the last kWineOutputTailLines lines of its output — is appended to
//   launcher.log, and the player reads the exit status and where the log is.
//
// One TWineStart serves one press of the play button: the runner is looked up, and the prefix
// prepared, at most once, when the first Windows client is started.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/game/game_wait.h"
#include "app/game/wine_runner.h"

namespace rivu {

class TRegistry;

// How long the preparation of a prefix may take.
inline constexpr uint32_t kWinePrepareWaitMs = 5 * 60 * 1000;
// How many of the runner's last output lines a failure keeps in launcher.log.
inline constexpr int kWineOutputTailLines = 10;
// How long a stopped wineboot is given to end on SIGTERM before it is killed.
inline constexpr uint32_t kWineStopGraceMs = 2000;

// ${XDG_STATE_HOME:-$HOME/.local/state}/rivu/wine-output.log: the output of the runner's last
// start (beside launcher.log).
std::string WineOutputPath();

// The last `count` lines of `file` that are not blank (each cut to 300 bytes); none when it
// cannot be read.
std::vector<std::string> LastLines(const std::string& file, int count);

struct TWineStartSetup {
  std::string installDir;         // native path: the working folder, names the prefix
  TRegistry* settings = nullptr;  // holds the "wine" value; null: none
  std::u16string settingsKey;     // the key of that value
  uint32_t clientWaitMs = 0;      // the start's wait after starting the client
  TWaitPump pump;                 // between slices of every wait
  TStatusText status;             // the status line during the preparation
  TStopAsked stop;                // asked during the preparation's wait: true stops the start
};

class TWineStart {
 public:
  explicit TWineStart(TWineStartSetup setup);

  // Starts the Windows program `program` with `args` through the runner (see above). True when
  // it started; false when not, with the reason in FailureText().
  bool Start(const std::string& program, const std::vector<std::string>& args);

  // After a failed Start: what the player is told (Russian, UTF-8).
  const std::string& FailureText() const { return failure_; }
  // Its technical side: the runner, its exit status, where the log lies.
  const std::string& FailureDetails() const { return failureDetails_; }
  // After a Start that returned false: the player stopped it during the preparation (no
  // failure: FailureText() is empty).
  bool Stopped() const { return stopped_; }

 private:
  bool FindRunner(const std::string& program);
  bool PreparePrefix();
  // One run of the runner with `args`, waited for up to `waitMs`. ok: it still runs, or ended
  // with 0. A runner that did not start, or ended with another status, is logged as `what`;
  // one that did not start also sets failure_. `stoppable`: the wait asks the setup's stop
  // question; a stop ends the runner's process group and sets stopped_.
  struct TRun {
    bool ok = false;
    bool started = false;
    int exitCode = -1;  // when it ended within the wait; -1: still running / not started
  };
  TRun Run(const std::vector<std::string>& args, uint32_t waitMs, const std::string& what,
           bool stoppable = false);
  void LogOutputTail() const;

  TWineStartSetup setup_;
  std::optional<TWineRunner> runner_;
  std::string prefix_;
  std::vector<std::string> environment_;
  std::optional<bool> prepared_;
  std::string failure_;
  std::string failureDetails_;
  bool stopped_ = false;
};

}  // namespace rivu
