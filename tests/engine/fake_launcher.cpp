// A stand-in for the launcher in the self-update test: it runs one update pass from the folder
// it was started in, exactly as the window would, without a window.
//   rivu-fake-launcher INSTALL_DIR PATCH_HOST SETTINGS_FILE
// When the pass returns (it should not: the self-update script ends this process), it writes
// the reason to INSTALL_DIR/pass-returned.txt and exits 3.
//   rivu-fake-launcher sleep
// sleeps for two minutes: another program that bears the launcher's name.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/state/launcher_settings.h"
#include "app/state/update_request_builder.h"
#include "platform/program_path.h"
#include "platform/registry.h"
#include "update/update_pass.h"

int main(int argc, char** argv) {
  // "sleep": an unrelated program of the same name, which a hand-over must leave alone.
  if (argc == 2 && std::string(argv[1]) == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
  }
  if (argc != 4) return 2;
  using namespace rivu;
  SetDefaultSettings();
  PatchHost = Widen(argv[2]);
  Settings = std::make_unique<TRegistry>(argv[3]);
  Settings->OpenKey(SettingsKeyPath, true);
  InstallDir = Widen(argv[1]);
  const UpdateRequest request = BuildUpdateRequest(false, "", Widen(RunningProgramPath()));
  TUpdateThreadParam job;
  // As the window: a success records its version.
  job.OnFinished = [&](const UpdateOutcome& outcome) {
    RecordUpdateOutcome(*Settings, InstallDir, outcome);
  };
  job.Running = true;
  std::string reason;
  std::thread worker([&] { reason = RunUpdatePass(request, job).reason; });
  worker.join();
  std::ofstream(std::string(argv[1]) + "/pass-returned.txt") << "returned: " << reason;
  return 3;
}
