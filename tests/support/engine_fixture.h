#pragma once
// Per-test surroundings of the engine: a temporary settings store and log, an installation
// folder, the process-wide settings pointed at a real patch server, and a job record whose
// completion records the outcome and the version as the window does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/patch_server.h"
#include "support/temp_dir.h"
#include "update/update_thread_param.h"

namespace rivu::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs one pass on a worker thread, as the window does, and waits for it.
  std::string RunPass(bool fullCheck = false);

  std::filesystem::path Installed(const std::string& relative) const {
    return install_.path() / relative;
  }
  std::string InstalledBytes(const std::string& relative) const {
    return ReadFileBytes(Installed(relative));
  }
  // The "version" value; -1 when none was ever recorded.
  int32_t StoredVersion() const;
  std::string LogText() const { return ReadFileBytes(home_.path() / "state/rivu/launcher.log"); }

  TempDir home_;
  TempDir install_;
  PatchServer server_;
  TUpdateThreadParam job_;
  static std::vector<bool> finished_;  // every OnFinished call of the current test

 public:
  static void RecordFinished(bool success);
};

}  // namespace rivu::test
