// A game file that is a decompression bomb (a small download that expands to a gigabyte).
// The manifest's size bounds nothing (update/base/size_hint.h): against the true size or the
// claimed gigabyte alike, the disk's free space bounds it. The decoder's memory stays bounded, a
// stop request ends the pass in the middle of the decoding, a disk that fills up fails the pass
// cleanly, the staged file goes, and a later good pass repairs the installation. The full disk is
// simulated by the file-write seam (platform/file_write.h).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_write.h"
#include "support/engine_fixture.h"
#include "support/lzma_bomb.h"
#include "update/transport/transport.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBombSize = uint64_t{1} << 30;

// a.bin is stored as it is and does not compress: its download is its size.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

const std::map<std::string, PublishedFile> kGame = {
    {"Data\\a.bin", {Noise(200000), 1, 0}},
    {"Data\\map.pak", {"the real map", 1, 1}},
    {"readme.txt", {"plain\r\n", 1, 0}},
};

// The same game, with a manifest that claims the map is a gigabyte.
std::map<std::string, PublishedFile> GameClaimingAGigabyte() {
  auto game = kGame;
  game["Data\\map.pak"].declaredSize = static_cast<uint32_t>(kBombSize);
  return game;
}

// The process's peak resident memory in KiB (VmHWM).
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Clears the peak, so that VmHWM measures what follows.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

class BombTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    bomb_ = new std::string(CachedLzmaBomb(kBombSize, RIVU_BINARY_DIR "/tests/hostile"));
  }
  static void TearDownTestSuite() {
    delete bomb_;
    bomb_ = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    server_.Publish(GameClaimingAGigabyte());
    server_.Tamper("Data\\map.pak", *bomb_);
  }
  void TearDown() override {
    SimulateDiskFull(std::nullopt);
    EngineTest::TearDown();
  }
  // The map as it is being decoded: staged beside its place, never at its place.
  uint64_t StagedMapSize() const {
    std::error_code ec;
    auto size = fs::file_size(Installed("Data/.map.pak.rivu-tmp-new"), ec);
    return ec ? 0 : size;
  }
  // Nothing of the bomb stays: no staged file, and nothing at the map's place.
  void ExpectNothingLeft() {
    EXPECT_FALSE(fs::exists(Installed("Data/.map.pak.rivu-tmp-new")));
    EXPECT_FALSE(fs::exists(Installed("Data/.map.pak.rivu-tmp-zip")));
    EXPECT_FALSE(fs::exists(Installed("Data/map.pak")));
  }
  void ExpectRepaired() {
    server_.Publish(kGame);
    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(StoredVersion(), 1);
    for (const auto& [path, file] : kGame) {
      std::string native = path;
      std::replace(native.begin(), native.end(), '\\', '/');
      EXPECT_EQ(InstalledBytes(native), file.content) << native;
    }
    EXPECT_FALSE(fs::exists(Installed("Data/map.pak.zip")));
  }

  static std::string* bomb_;
};
std::string* BombTest::bomb_ = nullptr;

TEST_F(BombTest, TheBombIsSmallAndDeclaresAGigabyte) {
  EXPECT_LT(bomb_->size(), 1u << 20);
  ASSERT_GT(bomb_->size(), 13u);
  uint64_t declared = 0;
  for (int i = 0; i < 8; ++i)
    declared |= uint64_t{static_cast<unsigned char>((*bomb_)[5 + i])} << (8 * i);
  EXPECT_EQ(declared, kBombSize);
}

TEST_F(BombTest, AgainstTheTrueSizeTheBombIsBoundedByTheDisk) {
  server_.Publish(kGame);
  server_.Tamper("Data\\map.pak", *bomb_);
  SimulateDiskFull(uint64_t{48} << 20);
  std::string reason = RunPass();
  SimulateDiskFull(std::nullopt);
  EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
  EXPECT_EQ(outcome_.kind, FailureKind::kDiskFull);
  EXPECT_EQ(StoredVersion(), -1);
  ExpectNothingLeft();
  ExpectRepaired();
}

TEST_F(BombTest, AStopRequestEndsThePassInTheMiddleOfTheDecoding) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> seen{0};
  std::thread stopper([&] {
    while (!done && (seen = StagedMapSize()) < (64u << 20))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    job_.Cancelled = true;
  });
  ResetPeakResident();
  const long before = PeakResidentKiB();
  std::string reason = RunPass();
  done = true;
  stopper.join();
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_EQ(StoredVersion(), -1);
  EXPECT_GE(seen.load(), 64u << 20);
  EXPECT_LT(seen.load(), kBombSize);  // stopped well before the end
  ExpectNothingLeft();
  // The decoder's window and buffers, not the output, are what it holds in memory.
  EXPECT_LT(PeakResidentKiB() - before, 64 * 1024);
  ExpectRepaired();
}

TEST_F(BombTest, AFullDiskFailsThePassCleanly) {
  SimulateDiskFull(uint64_t{48} << 20);
  std::string reason = RunPass();
  EXPECT_FALSE(reason.empty());
  EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_EQ(StoredVersion(), -1);
  EXPECT_EQ(outcome_.kind, FailureKind::kDiskFull);
  ExpectNothingLeft();
  SimulateDiskFull(std::nullopt);
  ExpectRepaired();
}

// The disk fills while a file is downloaded, not decoded: the same clean failure.
TEST_F(BombTest, AFullDiskDuringADownloadFailsThePassCleanly) {
  server_.Publish(kGame);
  SimulateDiskFull(50000);  // the manifest fits, a.bin's download does not
  std::string reason = RunPass();
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(finished_, std::vector<bool>{false});
  EXPECT_EQ(StoredVersion(), -1);
  SimulateDiskFull(std::nullopt);
  ExpectRepaired();
}

}  // namespace
}  // namespace rivu::test
