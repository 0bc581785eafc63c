// Files a patch moves, renames or duplicates are copied from the installation, not downloaded,
// when a trusted key signs their SHA-256: rivu-patch publishes the versions into a real nginx,
// and its access log shows what travelled. The installation ends exact, the old files stay
// where they were, a copy is checked like a download (against the signed SHA-256), and a copy
// that cannot be made or does not check out is downloaded instead. The 32-character
// fingerprint alone never picks a source: an unsigned tree downloads every file to bring.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/state/launcher_settings.h"
#include "manifest/fingerprint.h"
#include "platform/registry.h"
#include "support/engine_fixture.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "support/trusted_publisher.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// `size` bytes that no other seed gives.
std::string Bytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

class LocalCopyTest : public EngineTest {
 protected:
  // With `sign`, the player trusts the publisher's key and every version is signed.
  void Trust() { secret_ = MakeTrustedPublisher(keys_.path(), home_.path()); }

  // Publishes `files` as version `version` with rivu-patch (unchanged files keep their
  // version, new and changed ones get `version`).
  void Publish(const Files& files, uint32_t version) {
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    for (const auto& [path, content] : files) game_.Write(path, content);
    std::vector<std::string> argv = {RIVU_PATCH_EXE, "build", "--version", std::to_string(version)};
    if (!secret_.empty()) {
      argv.push_back("--sign");
      argv.push_back(secret_);
    }
    argv.push_back(game_.str());
    argv.push_back(server_.nginx().root().string());
    const ToolResult r = RunTool(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // Runs a pass that must succeed, keeping its plan and the requests it made for game files.
  void Update(bool fullCheck = false) {
    server_.nginx().ClearRequests();
    std::mutex mutex;
    job_.OnEvent = [&](const PassEvent& e) {
      std::lock_guard lock(mutex);
      if (e.kind == PassEvent::kPlan) plan_ = e;
      if (onPlan_ && e.kind == PassEvent::kPlan) onPlan_();
    };
    const std::string reason = RunPass(fullCheck);
    job_.OnEvent = nullptr;
    ASSERT_EQ(reason, "");
  }

  // Whether the last pass asked the server for the game file `path` in any form.
  bool Requested(const std::string& path) const {
    const auto live = server_.LiveRequests();
    return std::any_of(live.begin(), live.end(),
                       [&](const std::string& r) { return r.rfind(path, 0) == 0; });
  }

  // Every file of `files` is installed with exactly its bytes, and no staged file is left.
  void ExpectInstalled(const Files& files) {
    for (const auto& [path, content] : files)
      EXPECT_TRUE(InstalledBytes(path) == content) << path << " differs";
    for (const auto& [path, bytes] : FileContents(install_.path()))
      EXPECT_EQ(path.find(".rivu"), std::string::npos) << path;
  }

  TempDir game_, keys_;
  std::string secret_;
  PassEvent plan_;
  std::function<void()> onPlan_;
};

// A folder renamed between two versions and a file duplicated under a second name travel not
// at all under a trusted key, whether the pass compares only what changed or everything;
// unsigned, with no strong hash to prove a copy right, they are downloaded.
class RenamedFilesTest : public LocalCopyTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(RenamedFilesTest, ARenamedFolderAndADuplicateAreCopiedNotDownloaded) {
  const auto [sign, fullCheck] = GetParam();
  if (sign) Trust();
  const std::string a = Bytes(300 << 10, 1), b = Bytes(120 << 10, 2), c = Bytes(40 << 10, 3);
  const Files v1 = {
      {"Old/a.pak", a}, {"Old/sub/c.pak", c}, {"b.pak", b}, {"readme.txt", "version 1\n"}};
  Publish(v1, 1);
  Update();
  ExpectInstalled(v1);

  const Files v2 = {{"New/a.pak", a},
                    {"New/sub/c.pak", c},
                    {"b.pak", b},
                    {"Data/b copy.pak", b},
                    {"readme.txt", "version 2\n"}};
  Publish(v2, 2);
  Update(fullCheck);
  EXPECT_EQ(Requested("New/"), !sign) << ::testing::PrintToString(server_.LiveRequests());
  EXPECT_EQ(Requested("Data/"), !sign) << ::testing::PrintToString(server_.LiveRequests());
  EXPECT_TRUE(Requested("readme.txt"));
  ExpectInstalled(v2);
  // What the manifest no longer lists stays, as it always did.
  EXPECT_TRUE(InstalledBytes("Old/a.pak") == a);
  EXPECT_TRUE(InstalledBytes("Old/sub/c.pak") == c);
  EXPECT_EQ(plan_.files, 4u);
  if (sign) {
    EXPECT_EQ(plan_.localFiles, 3u);
    EXPECT_EQ(plan_.localBytes, a.size() + b.size() + c.size());
    EXPECT_LT(plan_.bytes, 1024u) << "only the readme travels";
  } else {
    EXPECT_EQ(plan_.localFiles, 0u);
    EXPECT_GT(plan_.bytes, 1024u);
  }
  EXPECT_EQ(StoredVersion(), 2);
}

INSTANTIATE_TEST_SUITE_P(SignedOrNotNormalOrFull, RenamedFilesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// The manifest's fingerprint is a fold that two different files can share: with a trusted key
// a file that has it but not the signed SHA-256 is no source, and its content is downloaded.
TEST_F(LocalCopyTest, AForgedFileWithTheRightFingerprintIsNotASourceUnderATrustedKey) {
  Trust();
  const std::string a = Bytes(200 << 10, 4), t = Bytes(150 << 10, 5);
  std::string forged = t;
  forged[0] ^= 0x5a;
  forged[32] ^= 0x5a;  // the same place in the fold: the same fingerprint
  ASSERT_EQ(FingerprintOfBytes(forged), FingerprintOfBytes(t));
  ASSERT_NE(forged, t);
  const Files v1 = {{"Data/a.pak", a}, {"readme.txt", "version 1\n"}};
  Publish(v1, 1);
  Update();
  WriteFileBytes(Installed("Stray/t.pak"), forged);

  const Files v2 = {
      {"Data/a.pak", a}, {"Moved/a.pak", a}, {"Data/t.pak", t}, {"readme.txt", "version 2\n"}};
  Publish(v2, 2);
  Update();
  EXPECT_TRUE(Requested("Data/t.pak"));
  EXPECT_FALSE(Requested("Moved/a.pak"));
  ExpectInstalled(v2);
  EXPECT_TRUE(InstalledBytes("Stray/t.pak") == forged) << "a source is never changed";
  EXPECT_EQ(plan_.localFiles, 1u);
}

// Contents that share size and fingerprint are not the same file. A file the new version adds
// beside an installed one of the same size and fingerprint (a solid fill beside another, the
// same bytes with two 32-byte-aligned blocks swapped) is downloaded, not copied from it, with a
// trusted key or without; the installed file stays as it is.
TEST_F(LocalCopyTest, AFileWithTheFingerprintOfAnInstalledOneIsNotCopiedFromIt) {
  const size_t size = 1 << 20;
  std::string swapped = Bytes(size, 9);
  std::string blocks = swapped;
  std::swap_ranges(blocks.begin() + 64, blocks.begin() + 96, blocks.begin() + 4096);
  struct Case {
    const char* name;
    std::string installed, added;
    bool sign;
  };
  const Case cases[] = {
      {"solid fills, unsigned", std::string(size, '\xFF'), std::string(size, '\0'), false},
      {"swapped blocks, unsigned", swapped, blocks, false},
      {"solid fills, signed", std::string(size, '\xFF'), std::string(size, '\0'), true},
      {"swapped blocks, signed", swapped, blocks, true},
  };
  uint32_t version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.installed, c.added);
    ASSERT_EQ(FingerprintOfBytes(c.installed), FingerprintOfBytes(c.added));
    if (c.sign && secret_.empty()) Trust();
    fs::remove_all(install_.path());
    fs::create_directories(install_.path());
    const Files v1 = {{"white.raw", c.installed}, {"readme.txt", "v" + std::to_string(version)}};
    Publish(v1, ++version);
    Update(true);
    ExpectInstalled(v1);

    const Files v2 = {{"white.raw", c.installed},
                      {"black.raw", c.added},
                      {"readme.txt", "v" + std::to_string(version)}};
    Publish(v2, ++version);
    Update();
    EXPECT_TRUE(Requested("black.raw")) << ::testing::PrintToString(server_.LiveRequests());
    EXPECT_EQ(plan_.localFiles, 0u);
    ExpectInstalled(v2);
    // A full check afterwards finds nothing to bring.
    Update(true);
    EXPECT_EQ(plan_.files, 0u);
    ExpectInstalled(v2);
  }
}

// The source the plan picked is gone, changed or no regular file any more when its copy is to
// be made: the file is downloaded instead and the pass succeeds.
TEST_F(LocalCopyTest, ASourceThatCannotBeCopiedFallsBackToTheDownload) {
  Trust();
  const std::string a = Bytes(200 << 10, 6);
  const fs::path source = Installed("Old/a.pak");
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove(source); }},
      {"rewritten with other bytes", [&] { WriteFileBytes(source, Bytes(a.size(), 7)); }},
      {"a FIFO in its place",
       [&] {
         fs::remove(source);
         ASSERT_EQ(::mkfifo(source.c_str(), 0644), 0);
       }},
      {"unreadable (a folder in its place)",
       [&] {
         fs::remove(source);
         fs::create_directories(source / "inside");
       }},
  };
  uint32_t version = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_.path());
    fs::create_directories(install_.path());
    const Files v1 = {{"Old/a.pak", a}, {"readme.txt", "v" + std::to_string(version)}};
    Publish(v1, ++version);
    Update(true);
    ExpectInstalled(v1);

    const Files v2 = {{"New/a.pak", a}, {"readme.txt", "v" + std::to_string(version)}};
    Publish(v2, ++version);
    onPlan_ = c.spoil;
    Update();
    onPlan_ = nullptr;
    EXPECT_EQ(plan_.localFiles, 1u) << "the plan counted on the copy";
    EXPECT_TRUE(Requested("New/a.pak"));
    ExpectInstalled(v2);
    EXPECT_NE(LogText().find("local copy of \"New/a.pak\""), std::string::npos) << LogText();
  }
}

// rivu-update --json shows the copies apart in the plan and names the source of each.
TEST_F(LocalCopyTest, RivuUpdateJsonShowsTheCopiesApart) {
  Trust();
  const std::string a = Bytes(100 << 10, 8);
  Publish({{"Old/a.pak", a}, {"readme.txt", "1"}}, 1);
  Update();
  Publish({{"New/a.pak", a}, {"readme.txt", "2"}}, 2);
  const ToolResult r = RunTool(AsPlayer({RIVU_UPDATE_EXE, "--json", install_.str()}));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::istringstream lines(r.output);
  std::string line;
  nlohmann::json plan, copied;
  while (std::getline(lines, line)) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) continue;
    if (event.value("event", "") == "plan") plan = event;
    if (event.value("event", "") == "file" && event.value("path", "") == "New/a.pak")
      copied = event;
  }
  ASSERT_TRUE(plan.is_object()) << r.output;
  EXPECT_EQ(plan.value("files", 0), 2);
  EXPECT_EQ(plan.value("local_files", 0), 1);
  EXPECT_EQ(plan.value("local_bytes", uint64_t{0}), a.size());
  ASSERT_TRUE(copied.is_object()) << r.output;
  EXPECT_EQ(copied.value("copied_from", ""), "Old/a.pak");
  EXPECT_EQ(copied.value("bytes", -1), 0);
  EXPECT_TRUE(InstalledBytes("New/a.pak") == a);
}

}  // namespace
}  // namespace rivu::test
