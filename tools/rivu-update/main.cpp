// rivu-update [--full-check] [--no-it | --no-me] INSTALL_DIR
//
// The launcher's update without its window: records INSTALL_DIR as the installation folder
// (a folder other than the stored one resets the installed version to 0), runs one update
// pass on a worker thread, shows its progress on a terminal, records the new version after a
// success and prints the reason of a failure. It never replaces or stops itself: a new
// launcher in the manifest is fetched like any other file only with a full check, never
// handed over to.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/error.h"
#include "platform/registry.h"
#include "progress_line.h"
#include "update/file_helpers.h"
#include "update/globals.h"
#include "update/install_record.h"
#include "update/update_pass.h"

namespace {

volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) {
  gInterrupted = 1;
}

const char kUsage[] =
    "usage: rivu-update [--full-check] [--no-it | --no-me] INSTALL_DIR\n"
    "  --full-check  compare every file of the manifest, not only those changed since the\n"
    "                installed version\n"
    "  --no-it       a normal update compares nothing (as the launcher's argument no_it)\n"
    "  --no-me       the default: a new launcher is never handed over to\n"
    "The patch server is RIVU_PATCH_HOST (default patch.tessary2.ru); settings live in\n"
    "${XDG_CONFIG_HOME:-~/.config}/rivu/user.reg, failures are logged to\n"
    "${XDG_STATE_HOME:-~/.local/state}/rivu/launcher.log.\n";

// Records the version the pass reached, as the window does after a success.
void OnPassFinished(bool success) {
  if (success && rivu::Settings)
    rivu::Settings->WriteInteger(u"version", static_cast<int32_t>(rivu::LatestVersion.load()));
}

std::string Percent(float value) {
  return std::to_string(static_cast<long>(std::nearbyint(value))) + "%";
}

}  // namespace

int main(int argc, char** argv) {
  bool fullCheck = false;
  std::string firstArgument = "no_me";
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--full-check") {
      fullCheck = true;
    } else if (a == "--no-it") {
      firstArgument = "no_it";
    } else if (a == "--no-me") {
      firstArgument = "no_me";
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      dir = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  using namespace rivu;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec).lexically_normal();
  std::string native = absolute.string();
  while (native.size() > 1 && native.back() == '/') native.pop_back();

  SetDefaultSettings();
  FirstArgument = firstArgument;
  InstallDir = Widen(native);
  TUpdateThreadParam job;
  try {
    Settings = std::make_unique<TRegistry>();
    Settings->OpenKey(SettingsKeyPath, true);
    RecordInstallDir(*Settings, InstallDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rivu-update: settings: %s\n", e.what());
    return 1;
  }
  if (!EnsurePathDirectories(InstallDir + u"\\")) {
    std::fprintf(stderr, "rivu-update: cannot create %s\n", native.c_str());
    return 1;
  }

  job.OnFinished = OnPassFinished;
  job.FullCheck = fullCheck;
  job.TargetDir = InstallDir;
  job.HomeDir = InstallDir;
  job.ServerPath = u"zv\\live";
  job.Running = true;

  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  std::string reason;
  std::thread worker([&] { reason = RunUpdatePass(&job); });
  ProgressLine progress(stderr);
  while (job.Running) {
    if (gInterrupted) job.Cancelled = true;
    WideString file = Trim(job.GetCurrentFile());
    std::string name = file.empty() ? "Загрузка файла" : Narrow(ExtractFileName(file));
    progress.Show(name + "  " + Percent(job.FilePercent) + "  всего " + Percent(job.TotalPercent));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  worker.join();
  progress.Clear();
  uint32_t version = LatestVersion;
  ResetSettings();
  if (!reason.empty()) {
    std::fprintf(stderr, "rivu-update: %s\n", reason.c_str());
    return 1;
  }
  std::fprintf(stderr, "rivu-update: %s is up to date (version %u)\n", native.c_str(), version);
  return 0;
}
