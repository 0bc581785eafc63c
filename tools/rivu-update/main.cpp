// rivu-update [--full-check] [--verify] [--no-it | --no-me] [--json] [--check]
//             [--max-rate RATE] [--move] INSTALL_DIR
//
// The launcher's update without its window: records INSTALL_DIR as the installation folder
// (a folder other than the stored one resets the installed version to 0, and is said on the
// terminal; while the stored folder still holds the game, INSTALL_DIR is updated without being
// recorded unless --move asks to record it, so that the launcher's menu entry keeps its
// installation), runs one update
// pass on a worker thread, shows its progress on a terminal, records the new version after a
// success and prints the reason of a failure. It never replaces or stops itself, and it leaves
// the launcher's line of the manifest alone. It does not run while the launcher does, and a
// second pass on the same folder (another rivu-update, a launcher) is refused. --json writes
// the progress as JSON lines on standard output (json_events.h); --check only asks whether an
// update is available and changes nothing.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>

#include "app/app_texts.h"
#include "app/state/install_record.h"
#include "app/state/launcher_settings.h"
#include "app/state/pass_result.h"
#include "app/state/transfer_speed.h"
#include "app/state/update_request_builder.h"
#include "json_events.h"
#include "options.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "platform/whole_file.h"
#include "progress_line.h"
#include "terminal_text.h"
#include "uninstall.h"
#include "update/update.h"

namespace {

using namespace rivu;

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) {
  gInterrupted = 1;
}

std::string Percent(float value) {
  return std::to_string(static_cast<long>(std::nearbyint(value))) + "%";
}

// The launcher holds its single-instance lock for as long as it runs.
bool LauncherIsRunning() {
  TSingleInstance probe("Rivu");
  return !probe.Acquired();
}

// The version the settings record for `folder`, read without changing them; 0 when there is
// none or they cannot be read.
uint32_t RecordedVersion(const std::string& folder) {
  try {
    TRegistry store;
    if (!store.OpenKey(SettingsKeyPath, false)) return 0;
    return InstalledVersionOf(store, Widen(folder));
  } catch (const std::exception&) {
    return 0;
  }
}

// A failure before the pass: its reason on standard error, and as the final event with the
// version the installation still holds.
int FailEarly(JsonEvents* events, FailureKind kind, const std::string& reason, uint32_t version) {
  std::fprintf(stderr, "rivu-update: %s\n", TerminalSafe(reason).c_str());
  if (events) {
    UpdateOutcome outcome;
    outcome.kind = kind;
    outcome.reason = reason;
    outcome.version = version;
    events->Finished(outcome);
  }
  return 1;
}

// Records InstallDir as the installation folder and says on the terminal when that moves the
// recorded installation. A recorded folder that still holds the game keeps its record (the
// launcher's menu entry starts from there) unless `move`: InstallDir is then updated without
// being recorded.
void RecordFolder(TRegistry& settings, bool move) {
  const WideString recorded = Trim(settings.ReadString(u"path"));
  if (recorded.empty() || recorded == InstallDir) {
    RecordInstallDir(settings, InstallDir);
    return;
  }
  const std::string from = TerminalSafe(Narrow(recorded)), to = TerminalSafe(Narrow(InstallDir));
  if (!move && RegularFileExists(ToNativePath(recorded + kGameMarkerFile))) {
    std::fprintf(stderr,
                 "rivu-update: the recorded installation stays %s (version %u); %s is updated "
                 "without being recorded (--move records it instead)\n",
                 from.c_str(), InstalledVersionOf(settings, recorded), to.c_str());
    return;
  }
  RecordInstallDir(settings, InstallDir);
  std::fprintf(stderr, "rivu-update: the recorded installation moves from %s to %s\n", from.c_str(),
               to.c_str());
}

// Readies the settings for a pass on `native`: refuses while the launcher runs, makes the
// folder and records it (a check only reads). The exit code when the pass cannot run.
std::optional<int> PrepareSettings(const UpdateToolOptions& options, const std::string& native,
                                   JsonEvents* events) {
  // A check only reads, so it may run beside the launcher.
  if (!options.check && LauncherIsRunning())
    return FailEarly(events, FailureKind::kBusy, "the launcher is running; close it first",
                     RecordedVersion(native));
  // The folder must be usable before it is recorded: a failure here changes no setting.
  if (!options.check && !EnsurePathDirectories(Widen(native) + u"\\")) {
    // The levels are made again, one by one, for the cause: the test that ends
    // EnsurePathDirectories replaces mkdir's errno with its own.
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    const std::string why = ec ? ec.message() : std::strerror(ENOTDIR);
    return FailEarly(events, FailureKind::kLocalFile,
                     "cannot create the folder " + native + ": " + why, RecordedVersion(native));
  }
  InstallDir = Widen(native);
  try {
    Settings = std::make_unique<TRegistry>();
    if (options.check) {
      // A check reads the settings as they are (no key yet: nothing installed) and writes none.
      Settings->OpenKey(SettingsKeyPath, false);
    } else {
      if (!Settings->OpenKey(SettingsKeyPath, true))
        throw Error("the settings key cannot be opened");
      RecordFolder(*Settings, options.move);
    }
  } catch (const std::exception& e) {
    return FailEarly(events, FailureKind::kLocalFile, std::string("settings: ") + e.what(), 0);
  }
  return std::nullopt;
}

// The terminal line of a running pass: the file and its share, the whole share, the speed.
std::string ProgressText(const TUpdateThreadParam& job, TransferSpeed& speed) {
  WideString file = Trim(job.GetCurrentFile());
  std::string name = file.empty() ? "Загрузка файла" : Narrow(ExtractFileName(file));
  // While the installed files are compared, the file being read and the share compared.
  if (job.Comparing && !file.empty()) name = Narrow(kCheckingFileText) + name;
  const uint64_t received = job.BytesReceived;
  speed.Sample(received, TransferSpeed::Clock::now());
  const std::string transfer = TransferStatus(speed, job.BytesToDownload, received);
  return TerminalSafe(name) + "  " + Percent(job.FilePercent) + "  всего " +
         Percent(job.TotalPercent) + (transfer.empty() ? "" : "  " + transfer);
}

// Runs the pass on a worker thread and follows it until it ends: a stop on SIGINT or SIGTERM,
// the JSON progress, or the terminal line for a person watching an update (not beside JSON,
// not for a check).
UpdateOutcome RunAndFollow(const UpdateRequest& request, TUpdateThreadParam& job, bool json,
                           JsonEvents* events) {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  job.Running = true;
  // The pass's end wakes the loop at once; between, it looks at the progress ten times a
  // second.
  std::future<UpdateOutcome> outcome =
      std::async(std::launch::async, [&] { return RunUpdatePass(request, job); });
  std::optional<ProgressLine> progress;
  if (!json && !request.checkOnly) progress.emplace(stderr);
  TransferSpeed speed;
  while (outcome.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (gInterrupted) job.Cancelled = true;
    if (events) events->Progress(job);
    if (progress) progress->Show(ProgressText(job, speed));
  }
  if (progress) progress->Clear();
  return outcome.get();
}

// The pass's last word on standard error, and the exit code: 0 up to date, 10 an update is
// available (a check), 1 a failure. After an update the last line also says what the pass
// did (`work`, from the version `versionBefore`).
int Report(const UpdateOutcome& outcome, const std::string& native, bool check,
           uint64_t bytesToDownload, uint32_t versionBefore, const PassWork& work) {
  if (!outcome.success) {
    std::fprintf(stderr, "rivu-update: %s\n", TerminalSafe(outcome.reason).c_str());
    return 1;
  }
  if (check && outcome.updateAvailable) {
    std::fprintf(stderr, "rivu-update: an update of %s is available (version %u, %s to download)\n",
                 TerminalSafe(native).c_str(), outcome.version,
                 EnglishSizeText(bytesToDownload).c_str());
    return 10;
  }
  const std::string done =
      check ? std::string() : EnglishPassResult(ChangeOf(versionBefore, outcome.version), work);
  std::fprintf(stderr, "rivu-update: %s is up to date (version %u)%s\n",
               TerminalSafe(native).c_str(), outcome.version,
               done.empty() ? "" : ("; " + done).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  UpdateToolOptions options;
  if (const std::optional<int> exitCode = ParseUpdateToolOptions(argc, argv, options))
    return *exitCode;

  // A relative folder is the one below the current folder, as the shell showed it.
  if (options.uninstall)
    return Uninstall(NormalFolderPath(std::filesystem::absolute(options.dir).string()),
                     options.yes);

  std::optional<JsonEvents> events;
  if (options.json) events.emplace(stdout);
  JsonEvents* const eventsOrNull = events ? &*events : nullptr;
  const std::string native = NormalFolderPath(options.dir);
  SetDefaultSettings();  // the settings' names, also for a failure's report below
  if (const std::optional<int> exitCode = PrepareSettings(options, native, eventsOrNull))
    return *exitCode;

  if (!options.check) ReportIgnoredSettings();  // a check writes no log
  UpdateRequest request =
      BuildUpdateRequest(options.fullCheck || options.verify, options.firstArgument, u"");
  request.verifyHashes = options.verify;
  request.checkOnly = options.check;
  if (options.maxRate) request.maxBytesPerSecond = *options.maxRate;
  TUpdateThreadParam job;
  job.OnFinished = [&](const UpdateOutcome& outcome) {
    if (!options.check) RecordUpdateOutcome(*Settings, request.installDir, outcome);
  };
  PassWorkRecorder work;
  job.OnEvent = [&](const PassEvent& event) {
    work.Take(event);
    if (events) events->Pass(event);
  };
  if (events) events->Start(native, request.installedVersion, options.check);

  UpdateOutcome outcome = RunAndFollow(request, job, options.json, eventsOrNull);
  ResetSettings();
  // A failed pass records nothing: the installation still holds the version it had.
  if (!outcome.success) outcome.version = request.installedVersion;
  if (events) events->Finished(outcome);
  return Report(outcome, native, options.check, job.BytesToDownload.load(),
                request.installedVersion, work.Work());
}
