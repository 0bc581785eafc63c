/*
 * TWineStart runs a Windows client through wine in steps that must come in order. FindRunner
 * resolves the runner once and builds the environment (WINEPREFIX, WINEDEBUG). PreparePrefix runs
 * "wineboot -u" at most once per object, bracketed by the marker. Start then launches the client.
 * Run is the shared step for both: it sends the output to wine-output.log beside the launcher log,
 * waits while pumping, and logs a nonzero exit with the output's tail. failure_ and
 * failureDetails_ collect what the player is told, and stopped_ records a stop by the player; all
 * of this survives between calls for the fallback executable.
 */
#include "app/game/wine_start.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/game/wine_prefix.h"
#include "app/game/wine_texts.h"
#include "platform/launcher_log.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLineBytes = 300;
// Only the last 64 KiB of the output is read, so a huge output file costs little.
constexpr std::streamoff kTailBytes = 64 * 1024;

void Log(const std::string& message) {
  AppendToLauncherLog("game start: " + message);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

std::string WineOutputPath() {
  return (fs::path(LauncherLogPath()).parent_path() / "wine-output.log").string();
}

std::vector<std::string> LastLines(const std::string& file, int count) {
  std::ifstream in(file, std::ios::binary);
  if (!in || count <= 0) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // Example: a 100000-byte file is read from offset 34464, and the partial line at that point is
  // discarded.
  std::streamoff from = size > kTailBytes ? size - kTailBytes : 0;
  in.seekg(from);
  std::vector<std::string> lines;
  std::string line;
  if (from > 0) std::getline(in, line);  // a line cut by the start of the tail
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (Blank(line)) continue;
    if (line.size() > kMaxLineBytes) line.resize(kMaxLineBytes);
    lines.push_back(line);
  }
  // Keeps only the last count non-blank lines, each cut to 300 bytes.
  if (lines.size() > static_cast<size_t>(count)) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

TWineStart::TWineStart(TWineStartSetup setup) : setup_(std::move(setup)) {}

bool TWineStart::FindRunner(const std::string& program) {
  // The runner is chosen once per object. A later call reuses even a failed lookup and sets the
  // same failure text again.
  if (!runner_) {
    runner_ = ChooseWineRunner(setup_.settings, setup_.settingsKey);
    if (runner_->path) {
      prefix_ = WinePrefixFor(setup_.installDir);
      environment_ = {"WINEPREFIX=" + prefix_};
      // A WINEDEBUG the player set is left alone; otherwise wine's debug output is switched off.
      if (!std::getenv("WINEDEBUG")) environment_.push_back("WINEDEBUG=-all");
    }
  }
  if (runner_->path) return true;
  std::string why =
      runner_->choice == WineChoice::kEnvironment
          ? "RIVU_WINE=" + runner_->asked + " names no executable file"
      : runner_->choice == WineChoice::kSettings
          ? "the settings value \"wine\"=" + runner_->asked + " names no executable file"
          : "no wine on PATH";
  Log(program + " is a Windows program and needs wine: " + why);
  failure_ = WineMissingText(*runner_);
  return false;
}

void TWineStart::LogOutputTail() const {
  std::vector<std::string> tail = LastLines(WineOutputPath(), kWineOutputTailLines);
  if (tail.empty()) {
    Log("  (it wrote nothing)");
    return;
  }
  for (const std::string& line : tail) Log("  | " + line);
}

TWineStart::TRun TWineStart::Run(const std::vector<std::string>& args, uint32_t waitMs,
                                 const std::string& what, bool stoppable) {
  TRun run;
  // argv[0] is the resolved runner, followed by the wine program and its arguments.
  std::vector<std::string> argv{*runner_->path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::error_code ec;
  // Errors here are ignored; if the output file cannot be opened, StartProgram reports it.
  fs::create_directories(fs::path(WineOutputPath()).parent_path(), ec);
  TStartOptions options;
  options.environment = environment_;
  options.outputFile = WineOutputPath();
  std::string error;
  std::optional<TProcess> process = StartProgram(argv, Widen(setup_.installDir), options, &error);
  if (!process) {
    Log(what + ": " + Joined(argv) + " did not start: " + error);
    failure_ = WineNotStartedText();
    failureDetails_ = WineFailureDetails(Joined(argv) + ": " + error, LauncherLogPath());
    return run;
  }
  run.started = true;
  const WaitEnd end =
      WaitPumping(*process, waitMs, setup_.pump, stoppable ? setup_.stop : TStopAsked());
  if (end == WaitEnd::kStopped) {
    // The process group is ended with a grace period, and stopped_ tells Start and the caller to
    // start nothing further.
    EndProcessGroup(*process, kWineStopGraceMs);
    stopped_ = true;
    return run;
  }
  if (end != WaitEnd::kEnded) {
    // Any end other than kEnded (a timeout or a failed wait) counts as ok and leaves exitCode
    // unset; PreparePrefix reads a negative exitCode as this case.
    run.ok = true;  // still running
    return run;
  }
  run.exitCode = process->ExitCode();
  run.ok = run.exitCode == 0;
  if (!run.ok) {
    Log(what + ": " + Joined(argv) + " (WINEPREFIX=" + prefix_ + ") ended with exit status " +
        std::to_string(run.exitCode) + "; the last lines of its output (" + WineOutputPath() +
        "):");
    LogOutputTail();
  }
  return run;
}

bool TWineStart::PreparePrefix() {
  // The cached result, even false, is returned again, so a failed preparation is not repeated for
  // the second executable.
  if (prepared_) return *prepared_;
  if (WinePrefixReady(prefix_)) return *(prepared_ = true);
  // Wine makes the prefix folder itself, but not the folders above it.
  std::error_code ec;
  fs::create_directories(fs::path(prefix_).parent_path(), ec);
  // Until wineboot has ended well the prefix is marked as being prepared: a preparation cut
  // short (stopped, killed with the launcher) may leave a registry behind that is no sign of a
  // prefix wine finished.
  MarkWinePrefixPreparing(prefix_);
  if (setup_.status) setup_.status(kPreparingWineText);
  TRun run = Run({"wineboot", "-u"}, kWinePrepareWaitMs, "preparing the wine prefix", true);
  if (setup_.status) setup_.status({});
  // After a stop the marker stays in place, so the next start prepares the prefix again.
  if (stopped_) return *(prepared_ = false);
  // A zero exit alone is not enough: the prefix counts as prepared only once the marker is
  // actually gone.
  prepared_ = run.started && run.exitCode == 0 && MarkWinePrefixPrepared(prefix_);
  if (*prepared_) {
    Log("wine prefix " + prefix_ + " prepared with " + *runner_->path);
  } else if (run.started) {
    if (run.exitCode < 0)
      Log("preparing the wine prefix " + prefix_ + ": wineboot did not end within " +
          std::to_string(kWinePrepareWaitMs / 60000) + " minutes");
    failure_ =
        WinePrepareFailedText(run.exitCode < 0, static_cast<int>(kWinePrepareWaitMs / 60000));
    failureDetails_ = WineFailureDetails(
        *runner_->path + " wineboot -u: " +
            (run.exitCode < 0 ? std::string("не завершился")
                              : "код завершения " + std::to_string(run.exitCode)),
        LauncherLogPath());
  }
  return *prepared_;
}

bool TWineStart::Start(const std::string& program, const std::vector<std::string>& args) {
  if (!FindRunner(program)) return false;
  if (!PreparePrefix()) return false;
  // Asked once more: a stop that came as the preparation ended starts nothing either.
  if (setup_.stop && setup_.stop()) {
    stopped_ = true;
    return false;
  }
  std::vector<std::string> runArgs{program};
  runArgs.insert(runArgs.end(), args.begin(), args.end());
  TRun run = Run(runArgs, setup_.clientWaitMs, "starting the game client");
  // ok means the client either exited with status 0 or was still running when the wait ended.
  if (run.ok) return true;
  // If the runner did not start, Run has already set the failure texts.
  if (run.started) {
    failure_ = WineRunFailedText();
    failureDetails_ = WineFailureDetails(
        *runner_->path + " " + program + ": код завершения " + std::to_string(run.exitCode),
        LauncherLogPath());
  }
  return false;
}

}  // namespace rivu
