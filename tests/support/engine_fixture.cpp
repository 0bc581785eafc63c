/*
 * Implements the engine test fixtures. SetUp points XDG config and state at the test's home,
 * resets and seeds the launcher settings with the patch server's host and the installation folder,
 * and installs an OnFinished handler that records each outcome. RunPass runs RunUpdatePass on a
 * worker thread against the shared job_ record and returns the failure reason. Request builds the
 * request the launcher would, taking only the transport limits from transport_, and AsPlayer
 * prefixes a command with env and the same folder variables so an external tool uses the same
 * settings store.
 */
#include "support/engine_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "app/state/launcher_settings.h"
#include "app/state/update_request_builder.h"
#include "platform/registry.h"
#include "update/update_pass.h"

namespace rivu::test {

uint64_t FileSizeOr0(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable file into 0 instead of an exception.
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

void EngineTest::SetUp() {
  finished_.clear();
  // These are set before any settings call below, and AsPlayer passes the same paths to tools, so
  // in-process passes and external runs share one store.
  setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (home_.path() / "state").c_str(), 1);
  ResetSettings();
  SetDefaultSettings();
  PatchHost = Widen(server_.nginx().host());
  Settings = std::make_unique<TRegistry>();
  // A failed open ends SetUp here through ASSERT, before any value is written.
  ASSERT_TRUE(Settings->OpenKey(SettingsKeyPath, true));
  InstallDir = Widen(install_.str());
  Settings->WriteString(u"path", InstallDir);
  launcherProgram_ = Widen((home_.path() / "launcher" / "TessaryII.exe").string());
  // The window's completion handler in short: report, and record the version after a success.
  job_.OnFinished = [this](const UpdateOutcome& outcome) {
    finished_.push_back(outcome.success);
    RecordUpdateOutcome(*Settings, InstallDir, outcome);
  };
}

void PlacedFilesTest::SetUp() {
  EngineTest::SetUp();
  // The pass runs on RunPass's worker thread, so the list is guarded by mutex_. A kPlan event
  // clears it, so only the files placed since the last plan remain.
  job_.OnEvent = [this](const PassEvent& e) {
    std::lock_guard lock(mutex_);
    if (e.kind == PassEvent::kPlan) placed_.clear();
    if (e.kind == PassEvent::kFileDone) placed_.push_back(e.path);
  };
}

void EngineTest::TearDown() {
  // Settings are reset again so the next test starts clean; the XDG variables still point at this
  // test's home until the next SetUp sets them.
  ResetSettings();
}

UpdateRequest EngineTest::Request(bool fullCheck) const {
  UpdateRequest request = BuildUpdateRequest(fullCheck, firstArgument_, launcherProgram_);
  // The test's time limits and retries; the rest as the settings say.
  request.transport.connectSeconds = transport_.connectSeconds;
  request.transport.stallSeconds = transport_.stallSeconds;
  request.transport.retries = transport_.retries;
  request.transport.retryDelayMs = transport_.retryDelayMs;
  return request;
}

void EngineTest::ExpectInstalled(const std::map<std::string, PublishedFile>& files) const {
  for (const auto& [path, file] : files) {
    std::string native = path;
    // Keys use backslashes, so "Data\\x" becomes "Data/x" under the installation folder.
    std::replace(native.begin(), native.end(), '\\', '/');
    EXPECT_EQ(InstalledBytes(native), file.content) << native;
  }
}

size_t EngineTest::Count(const NginxServer& nginx, const std::string& uri) {
  size_t n = 0;
  // Each matching request adds the bool as 1.
  for (const auto& r : nginx.Requests()) n += r.uri == uri;
  return n;
}

std::string EngineTest::RunPass(bool fullCheck) {
  return RunPass(Request(fullCheck));
}

std::string EngineTest::RunPass(const UpdateRequest& request) {
  finished_.clear();
  job_.Cancelled = false;  // as the window does before it starts a pass
  job_.Running = true;
  // The lambda captures by reference, and join returns before request or outcome_ could go out of
  // use. Running must be cleared by the pass itself for the check below to hold.
  std::thread worker([&] { outcome_ = RunUpdatePass(request, job_); });
  worker.join();
  EXPECT_FALSE(job_.Running);
  return outcome_.reason;
}

std::vector<std::string> EngineTest::AsPlayer(const std::vector<std::string>& command,
                                              const std::string& host) {
  std::vector<std::string> argv = {
      "env", "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
      "XDG_STATE_HOME=" + (home_.path() / "state").string(), "XDG_RUNTIME_DIR=" + home_.str(),
      "RIVU_PATCH_HOST=" + (host.empty() ? server_.nginx().host() : host)};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

int32_t EngineTest::StoredVersion() const {
  // Any exception from ReadInteger, such as one for a value never written, reads as -1.
  try {
    return Settings->ReadInteger(u"version");
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace rivu::test
