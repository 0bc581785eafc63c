#pragma once
// Per-test surroundings of the engine: a temporary settings store and log, an installation
// folder, the launcher's settings pointed at a real patch server, and a job record whose
// completion records the outcome and the version as the window does (through the same
// request builder and outcome recorder).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/patch_server.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"
#include "support/wait_until.h"
#include "update/base/update_outcome.h"
#include "update/job/update_request.h"
#include "update/job/update_thread_param.h"

namespace rivu::test {

// The size of the file at `path`; 0 while there is none.
uint64_t FileSizeOr0(const std::filesystem::path& path);

// Download time limits for the passes of one scope: by default short ones (5 s to connect,
// 2 s of stall, 50 ms before the first retry), so that a test of a misbehaving server ends
// quickly. They are set in `settings` (EngineTest::transport_) and the old ones come back
// afterwards.
class ShortDownloadTimeouts {
 public:
  explicit ShortDownloadTimeouts(TransportSettings& settings, long connectSeconds = 5,
                                 long stallSeconds = 2, long retryDelayMs = 50)
      : settings_(settings), saved_(settings) {
    settings.connectSeconds = connectSeconds;
    settings.stallSeconds = stallSeconds;
    settings.retryDelayMs = retryDelayMs;
  }
  ~ShortDownloadTimeouts() { settings_ = saved_; }
  ShortDownloadTimeouts(const ShortDownloadTimeouts&) = delete;
  ShortDownloadTimeouts& operator=(const ShortDownloadTimeouts&) = delete;

 private:
  TransportSettings& settings_;
  TransportSettings saved_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The request the launcher would build now. The tests are not the launcher: its program is
  // looked for in a folder that does not hold it, unless a test points it elsewhere.
  UpdateRequest Request(bool fullCheck = false) const;
  // Runs one pass on a worker thread, as the window does, and waits for it. Returns the reason
  // of a failure, "" after a success; the outcome is kept in outcome_.
  std::string RunPass(bool fullCheck = false);
  std::string RunPass(const UpdateRequest& request);

  std::filesystem::path Installed(const std::string& relative) const {
    return install_.path() / relative;
  }
  std::string InstalledBytes(const std::string& relative) const {
    return ReadFileBytes(Installed(relative));
  }
  // Every file of `files` ("Data\\x" keys) is installed with its content.
  void ExpectInstalled(const std::map<std::string, PublishedFile>& files) const;
  // The requests `nginx` answered for `uri`.
  static size_t Count(const NginxServer& nginx, const std::string& uri);
  // The "version" value; -1 when none was ever recorded.
  int32_t StoredVersion() const;
  // `command` (rivu-update, or a program that runs it) as the player would run it: after
  // "env" and the variables that point it at this test's settings, logs and server (`host`,
  // default: the test's server). For RunTool.
  std::vector<std::string> AsPlayer(const std::vector<std::string>& command,
                                    const std::string& host = "");
  std::string LogText() const { return ReadFileBytes(home_.path() / "state/rivu/launcher.log"); }

  TempDir home_;
  TempDir install_;
  PatchServer server_;
  TUpdateThreadParam job_;
  UpdateOutcome outcome_;
  // The time limits and retries of the requests Request() builds.
  TransportSettings transport_;
  // The launcher program the requests name (see Request).
  WideString launcherProgram_;
  // The launcher's first command-line argument for Request ("no_it", "no_me"; default none).
  std::string firstArgument_;
  std::vector<bool> finished_;  // every OnFinished call of the current pass
};

// An engine test that records the files the last pass put in place, in the order it put them
// (the paths of its kFileDone events since its plan).
class PlacedFilesTest : public EngineTest {
 protected:
  void SetUp() override;

  std::mutex mutex_;
  std::vector<WideString> placed_;
};

}  // namespace rivu::test
