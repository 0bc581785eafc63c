// The manifest's Size and DownloadSize columns are hints: whatever they say of a file (0, less
// or more than it holds), an unsigned pass installs the file exactly, packed or plain, small or
// over 1 MiB, held in memory or on disk, decoded as it arrives or after its download. What the
// columns no longer bound is bounded by the disk's free space: a full disk (simulated by the
// file-write seam) fails the pass as such and leaves nothing staged.
#include <gtest/gtest.h>

#include <filesystem>

#include "manifest/fingerprint.h"
#include "manifest/manifest_writer.h"
#include "platform/file_write.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/fingerprint_of_bytes.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

struct GameFile {
  const char* path;  // manifest path
  std::string content;
  int32_t packed;
};

// A 2 MiB file that does not compress (its download is over 1 MiB), a 70 MiB one whose download
// is about 2 MiB (so it is decoded as it arrives) and the same 70 MiB stored plain.
const std::vector<GameFile>& Files() {
  static const std::vector<GameFile> files = {
      {"Data\\noise.pak", RandomBytes(2 << 20, 31), 1},
      {"Data\\big.pak", RandomBytes(2 << 20, 32) + std::string(68 << 20, '\0'), 1},
      {"Data\\big.raw", RandomBytes(1 << 20, 33) + std::string(69 << 20, '\x7f'), 0},
      {"system\\zv.bin", "marker", 1},
  };
  return files;
}

class SizeColumnsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (const GameFile& f : Files()) {
      std::string stored = f.packed == 1 ? Compress(f.content) : f.content;
      std::string native = std::string("zv/live/") + f.path + (f.packed == 1 ? ".zip" : "");
      std::replace(native.begin(), native.end(), '\\', '/');
      server_.nginx().Put(native, stored);
      tfile_descriptor d;
      d.Path = Widen(f.path);
      d.Fingerprint = FingerprintOfBytes(f.content);
      d.Size = static_cast<uint32_t>(f.content.size());
      d.DownloadSize = static_cast<uint32_t>(stored.size());
      d.Version = 1;
      d.Packed = f.packed;
      entries_[d.Path] = d;
    }
  }
  void TearDown() override {
    SimulateDiskFull(std::nullopt);
    EngineTest::TearDown();
  }

  // Publishes the manifest with `path`'s columns changed by `change`.
  void PublishWith(const std::string& path, const std::function<void(tfile_descriptor&)>& change) {
    ManifestEntries entries = entries_;
    if (change) change(entries.at(Widen(path)));
    server_.nginx().Put("zv/live/update.crc.zip", Compress(FormatManifestText(entries)));
  }

  void ExpectInstalled() {
    for (const GameFile& f : Files()) {
      std::string native = f.path;
      std::replace(native.begin(), native.end(), '\\', '/');
      EXPECT_TRUE(InstalledBytes(native) == f.content) << native << " differs";
    }
    for (const auto& e : fs::recursive_directory_iterator(install_.path()))
      EXPECT_EQ(e.path().filename().string().find(".rivu"), std::string::npos) << e.path();
  }

  ManifestEntries entries_;
};

TEST_F(SizeColumnsTest, WhatTheColumnsSayNeverFailsAFile) {
  const auto downloadSize = [](uint32_t n) {
    return [n](tfile_descriptor& d) { d.DownloadSize = n; };
  };
  const auto size = [](uint32_t n) { return [n](tfile_descriptor& d) { d.Size = n; }; };
  const auto both = [](uint32_t n) {
    return [n](tfile_descriptor& d) { d.Size = d.DownloadSize = n; };
  };
  struct Case {
    const char* what;
    const char* path;
    std::function<void(tfile_descriptor&)> change;
  };
  const Case cases[] = {
      {"packed 2 MiB, DownloadSize 0", "Data\\noise.pak", downloadSize(0)},
      {"packed 2 MiB, DownloadSize smaller", "Data\\noise.pak", downloadSize(1000)},
      {"packed 2 MiB, DownloadSize larger", "Data\\noise.pak", downloadSize(4000000000u)},
      {"packed 2 MiB, Size 0", "Data\\noise.pak", size(0)},
      {"packed 70 MiB, Size 0", "Data\\big.pak", size(0)},
      {"packed 70 MiB, Size smaller", "Data\\big.pak", size(1 << 20)},
      {"packed 70 MiB, Size larger", "Data\\big.pak", size(0xFFFFFFFFu)},
      {"packed 70 MiB, both 0", "Data\\big.pak", both(0)},
      {"plain 70 MiB, both 0", "Data\\big.raw", both(0)},
      {"plain 70 MiB, both smaller", "Data\\big.raw", both(1 << 20)},
      {"plain 70 MiB, both larger", "Data\\big.raw", both(0xFFFFFFFFu)},
      {"small packed file, DownloadSize 0", "system\\zv.bin", both(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the file whose columns lie is missing: the others are found up to date.
    std::string native = c.path;
    std::replace(native.begin(), native.end(), '\\', '/');
    fs::remove(Installed(native));
    PublishWith(c.path, c.change);
    EXPECT_EQ(RunPass(true), "");
    EXPECT_EQ(StoredVersion(), 1);
    ExpectInstalled();
  }
}

// Without a column to stop it, a file larger than the disk's free space fails the pass as a
// full disk, with nothing staged left behind.
TEST_F(SizeColumnsTest, TheDiskBoundsWhatTheColumnsNoLongerBound) {
  PublishWith("Data\\big.pak", [](tfile_descriptor& d) { d.Size = 0; });
  SimulateDiskFull(uint64_t{24} << 20);
  EXPECT_NE(RunPass(true), "");
  EXPECT_EQ(outcome_.kind, FailureKind::kDiskFull) << outcome_.reason;
  EXPECT_EQ(StoredVersion(), -1);
  SimulateDiskFull(std::nullopt);
  for (const auto& e : fs::recursive_directory_iterator(install_.path()))
    EXPECT_EQ(e.path().filename().string().find(".rivu"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace rivu::test
