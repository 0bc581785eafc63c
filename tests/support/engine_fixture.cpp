#include "support/engine_fixture.h"

#include <cstdlib>
#include <thread>

#include "platform/registry.h"
#include "update/globals.h"
#include "update/update_pass.h"

namespace rivu::test {

std::vector<bool> EngineTest::finished_;

namespace {
// The window's completion handler in short: report, and record the version after a success.
void RecordOutcome(bool success) {
  EngineTest::RecordFinished(success);
  if (success) Settings->WriteInteger(u"version", static_cast<int32_t>(LatestVersion.load()));
}
}  // namespace

void EngineTest::RecordFinished(bool success) {
  finished_.push_back(success);
}

void EngineTest::SetUp() {
  finished_.clear();
  setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
  ResetSettings();
  SetDefaultSettings();
  PatchHost = Widen(server_.nginx().host());
  Settings = std::make_unique<TRegistry>();
  ASSERT_TRUE(Settings->OpenKey(SettingsKeyPath, true));
  InstallDir = Widen(install_.str());
  // The tests are not the launcher: its file is looked for in a folder that does not hold it.
  FirstArgument = "";
  LauncherDirOverride = Widen((home_.path() / "launcher").string());
  job_.OnFinished = RecordOutcome;
  job_.ServerPath = u"zv\\live";
  job_.TargetDir = InstallDir;
  job_.HomeDir = InstallDir;
}

void EngineTest::TearDown() {
  ResetSettings();
}

std::string EngineTest::RunPass(bool fullCheck) {
  finished_.clear();
  job_.FullCheck = fullCheck;
  job_.Running = true;
  std::string reason;
  std::thread worker([&] { reason = RunUpdatePass(&job_); });
  worker.join();
  EXPECT_FALSE(job_.Running);
  return reason;
}

int32_t EngineTest::StoredVersion() const {
  try {
    return Settings->ReadInteger(u"version");
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace rivu::test
