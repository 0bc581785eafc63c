// rivu-update [--full-check] [--verify] [--no-it | --no-me] [--json] [--check]
//             [--max-rate RATE] INSTALL_DIR
//
// The launcher's update without its window: records INSTALL_DIR as the installation folder
// (a folder other than the stored one resets the installed version to 0), runs one update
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
#include <optional>
#include <thread>

#include "app/app_texts.h"
#include "app/state/byte_rate.h"
#include "app/state/install_record.h"
#include "app/state/launcher_settings.h"
#include "app/state/transfer_speed.h"
#include "app/state/update_request_builder.h"
#include "help_text.h"
#include "json_events.h"
#include "platform/build_info.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "progress_line.h"
#include "terminal_text.h"
#include "update/file_helpers.h"
#include "update/update_pass.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) {
  gInterrupted = 1;
}

void Usage() {
  std::fputs(
      "usage: rivu-update [--full-check] [--verify] [--no-it | --no-me] [--json] [--check]\n"
      "                   [--max-rate RATE] [--] INSTALL_DIR\n"
      "Try 'rivu-update --help' for more information.\n",
      stderr);
}

std::string Percent(float value) {
  return std::to_string(static_cast<long>(std::nearbyint(value))) + "%";
}

// The launcher holds its single-instance lock for as long as it runs.
bool LauncherIsRunning() {
  rivu::TSingleInstance probe("Rivu");
  return !probe.Acquired();
}

// The version the settings record for `folder`, read without changing them; 0 when there is
// none or they cannot be read.
uint32_t RecordedVersion(const std::string& folder) {
  try {
    rivu::TRegistry store;
    if (!store.OpenKey(rivu::SettingsKeyPath, false)) return 0;
    return rivu::InstalledVersionOf(store, rivu::Widen(folder));
  } catch (const std::exception&) {
    return 0;
  }
}

// A failure before the pass: its reason on standard error, and as the final event with the
// version the installation still holds.
int FailEarly(rivu::JsonEvents* events, rivu::FailureKind kind, const std::string& reason,
              uint32_t version) {
  std::fprintf(stderr, "rivu-update: %s\n", rivu::TerminalSafe(reason).c_str());
  if (events) {
    rivu::UpdateOutcome outcome;
    outcome.kind = kind;
    outcome.reason = reason;
    outcome.version = version;
    events->Finished(outcome);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool fullCheck = false;
  bool verify = false;
  bool json = false;
  bool check = false;
  std::string firstArgument = "no_me";
  std::string dir;
  std::optional<uint64_t> maxRate;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--full-check") {
      fullCheck = true;
    } else if (a == "--verify") {
      verify = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--check") {
      check = true;
    } else if (a == "--no-it") {
      firstArgument = "no_it";
    } else if (a == "--no-me") {
      firstArgument = "no_me";
    } else if (a == "--max-rate" || a.rfind("--max-rate=", 0) == 0) {
      const std::string value = a == "--max-rate" ? (i + 1 < argc ? argv[++i] : "") : a.substr(11);
      maxRate = rivu::ParseByteRate(value);
      if (!maxRate) {
        std::fprintf(stderr, "rivu-update: --max-rate: \"%s\" is no rate (e.g. 5M, 800K)\n",
                     rivu::TerminalSafe(value).c_str());
        return 2;
      }
    } else if (a == "-h" || a == "--help") {
      const std::string_view help = rivu::RivuUpdateHelp();
      std::fwrite(help.data(), 1, help.size(), stdout);
      return 0;
    } else if (a == "--version") {
      std::fputs(rivu::VersionLine("rivu-update").c_str(), stdout);
      return 0;
    } else if (a == "--" && i + 1 == argc - 1 && dir.empty()) {
      dir = argv[++i];  // a folder whose name begins with "-"
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      Usage();
      return 2;
    }
  }
  if (dir.empty()) {
    Usage();
    return 2;
  }

  using namespace rivu;
  std::optional<JsonEvents> events;
  if (json) events.emplace(stdout);
  const std::string native = NormalFolderPath(dir);
  SetDefaultSettings();  // the settings' names, also for a failure's report below
  // A check only reads, so it may run beside the launcher.
  if (!check && LauncherIsRunning())
    return FailEarly(events ? &*events : nullptr, FailureKind::kBusy,
                     "the launcher is running; close it first", RecordedVersion(native));
  // The folder must be usable before it is recorded: a failure here changes no setting.
  if (!check && !EnsurePathDirectories(Widen(native) + u"\\")) {
    const std::string why = std::strerror(errno);
    return FailEarly(events ? &*events : nullptr, FailureKind::kLocalFile,
                     "cannot create the folder " + native + ": " + why, RecordedVersion(native));
  }

  InstallDir = Widen(native);
  try {
    Settings = std::make_unique<TRegistry>();
    if (check) {
      // A check reads the settings as they are (no key yet: nothing installed) and writes none.
      Settings->OpenKey(SettingsKeyPath, false);
    } else {
      if (!Settings->OpenKey(SettingsKeyPath, true))
        throw Error("the settings key cannot be opened");
      RecordInstallDir(*Settings, InstallDir);
    }
  } catch (const std::exception& e) {
    return FailEarly(events ? &*events : nullptr, FailureKind::kLocalFile,
                     std::string("settings: ") + e.what(), 0);
  }

  UpdateRequest request = BuildUpdateRequest(fullCheck || verify, firstArgument, u"");
  request.verifyHashes = verify;
  request.checkOnly = check;
  if (maxRate) request.maxBytesPerSecond = *maxRate;
  TUpdateThreadParam job;
  job.OnFinished = [&](const UpdateOutcome& outcome) {
    if (!check) RecordUpdateOutcome(*Settings, request.installDir, outcome);
  };
  if (events) {
    job.OnEvent = [&](const PassEvent& event) { events->Pass(event); };
    events->Start(native, request.installedVersion, check);
  }
  job.Running = true;

  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  UpdateOutcome outcome;
  std::thread worker([&] { outcome = RunUpdatePass(request, job); });
  {
    // The terminal line only for a person watching an update: not beside JSON, not for a check.
    std::optional<ProgressLine> progress;
    if (!json && !check) progress.emplace(stderr);
    TransferSpeed speed;
    while (job.Running) {
      if (gInterrupted) job.Cancelled = true;
      if (events) events->Progress(job);
      if (progress) {
        WideString file = Trim(job.GetCurrentFile());
        std::string name = file.empty() ? "Загрузка файла" : Narrow(ExtractFileName(file));
        // While the installed files are compared, the file being read and the share compared.
        if (job.Comparing && !file.empty()) name = Narrow(kCheckingFileText) + name;
        const uint64_t received = job.BytesReceived;
        speed.Sample(received, TransferSpeed::Clock::now());
        const std::string transfer = TransferStatus(speed, job.BytesToDownload, received);
        progress->Show(TerminalSafe(name) + "  " + Percent(job.FilePercent) + "  всего " +
                       Percent(job.TotalPercent) + (transfer.empty() ? "" : "  " + transfer));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    if (progress) progress->Clear();
  }
  ResetSettings();
  // A failed pass records nothing: the installation still holds the version it had.
  if (!outcome.success) outcome.version = request.installedVersion;
  if (events) events->Finished(outcome);
  if (!outcome.success) {
    std::fprintf(stderr, "rivu-update: %s\n", TerminalSafe(outcome.reason).c_str());
    return 1;
  }
  if (check && outcome.updateAvailable) {
    std::fprintf(stderr, "rivu-update: an update of %s is available (version %u, %llu bytes)\n",
                 TerminalSafe(native).c_str(), outcome.version,
                 static_cast<unsigned long long>(job.BytesToDownload.load()));
    return 10;
  }
  std::fprintf(stderr, "rivu-update: %s is up to date (version %u)\n", TerminalSafe(native).c_str(),
               outcome.version);
  return 0;
}
