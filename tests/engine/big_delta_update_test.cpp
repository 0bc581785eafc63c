// A delta update of a 2.5 GiB archive, through a real nginx: the player downloads the delta
// (in the copy form, the only one a file of that size gets), not the file, and ends up with
// the new content byte for byte, its peak resident memory far below the file's size.
//
// The archive is a sparse file: stretches of archive-like content on a background of zeros,
// so that it costs little disk and the test little time. The server holds the new version
// plain (no .zip to make) and the delta the publisher's library makes, with its index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "delta/delta_create.h"
#include "delta/delta_index.h"
#include "manifest/fingerprint.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/run_tool.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSize = uint64_t{5} << 29;  // 2.5 GiB
constexpr uint64_t kGap = uint64_t{64} << 20;  // between two stretches of content
constexpr size_t kStretch = 512 << 10;
constexpr uint64_t kInsertAt = 26 * kGap + (kGap / 2);
constexpr size_t kInserted = 1 << 20;
// The stated bound on applying a delta beside the mapped old file, with the rest of
// rivu-update.
constexpr long kBoundKiB = 256 << 10;

// A sparse file's content: stretches of bytes at their offsets, zeros between them.
using Layout = std::vector<std::pair<uint64_t, std::string>>;

void WriteSparse(const fs::path& path, const Layout& layout, uint64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  for (const auto& [at, bytes] : layout) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(bytes.size()));
  }
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::close(fd), 0);
}

// True when the two files hold the same bytes (read a piece at a time).
bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string p(8 << 20, '\0'), q(8 << 20, '\0');
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() ||
        std::string_view(p).substr(0, static_cast<size_t>(x.gcount())) !=
            std::string_view(q).substr(0, static_cast<size_t>(y.gcount()))) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

tfile_descriptor PlainEntry(const fs::path& file, uint32_t version) {
  tfile_descriptor entry;
  entry.Path = u"Data\\big.pak";
  entry.Fingerprint = ComputeNativeFileFingerprint(file.string());
  entry.Size = entry.DownloadSize = static_cast<uint32_t>(fs::file_size(file));
  entry.Version = version;
  entry.Packed = 0;
  return entry;
}

class BigDeltaUpdateTest : public EngineTest {};

TEST_F(BigDeltaUpdateTest, A25GiBArchiveWithScatteredEditsAndAnInsertionTravelsAsADelta) {
  // The old version: a stretch of content every 64 MiB. The new one: 24 blocks of 16 KiB
  // replaced in them, and 1 MiB inserted in a gap two thirds in, which moves all that follows.
  Layout oldLayout, newLayout;
  for (uint64_t i = 0; i * kGap < kSize; ++i) {
    const uint64_t at = i * kGap + 4096;
    std::string bytes = MakeArchiveLike(kStretch, 1000 + i).bytes;
    oldLayout.emplace_back(at, bytes);
    if (i % 2 == 1 && i < 48) {
      bytes.replace((i * 7919) % (kStretch - (16 << 10)), 16 << 10,
                    MakeFreshBytes(16 << 10, 2000 + i));
    }
    newLayout.emplace_back(at > kInsertAt ? at + kInserted : at, std::move(bytes));
  }
  newLayout.emplace_back(kInsertAt, MakeFreshBytes(kInserted, 3000));
  const fs::path installed = Installed("Data/big.pak");
  WriteSparse(installed, oldLayout, kSize);
  const tfile_descriptor first = PlainEntry(installed, 1);
  server_.Publish({}, {{first.Path, first}});
  ASSERT_EQ(RunPass(), "");

  const fs::path served = server_.nginx().root() / "zv/live/Data/big.pak";
  const fs::path made = home_.path() / "big.pak";
  WriteSparse(made, newLayout, kSize + kInserted);
  const tfile_descriptor next = PlainEntry(made, 2);
  server_.Publish({}, {{next.Path, next}});
  fs::create_directories(served.parent_path());
  fs::rename(made, served);

  // The delta and its index, as the publisher lays them out.
  const std::string& oldFingerprint = first.Fingerprint;
  const std::string name = oldFingerprint + ".rdc";
  const fs::path deltaFile = server_.nginx().root() / "zv/live/.rivu-delta/Data/big.pak" / name;
  fs::create_directories(deltaFile.parent_path());
  const delta::DeltaCreateResult delta =
      delta::CreateDelta(installed.string(), served.string(), deltaFile.string());
  ASSERT_EQ(delta.status, delta::DeltaCreateStatus::Created) << delta.message;
  std::optional<delta::DeltaIndex> index =
      delta::DeltaIndex::Parse(std::string(delta::kDeltaIndexFirstLine) + "\n");
  ASSERT_TRUE(index);
  ASSERT_TRUE(
      index->Add(u"Data\\big.pak", oldFingerprint, {name, delta.deltaSize, next.Fingerprint}));
  std::ofstream(server_.nginx().root() / "zv/live" / delta::kDeltaIndexName, std::ios::binary)
      << index->Format();

  server_.nginx().ClearRequests();
  const fs::path peak = home_.path() / "peak";
  // rivu-update under the memory probe, which env starts with the player's variables.
  const ToolResult pass =
      RunTool(AsPlayer({RIVU_PEAK_MEMORY_EXE, peak.string(), RIVU_UPDATE_EXE, install_.str()}));
  ASSERT_EQ(pass.exitCode, 0) << pass.output;
  EXPECT_TRUE(SameContent(installed, served)) << "the installed file differs";
  uint64_t deltaBytes = 0, fileBytes = 0;
  for (const auto& r : server_.nginx().Requests()) {
    if (r.uri == "/zv/live/.rivu-delta/Data/big.pak/" + name) deltaBytes += r.bodyBytes;
    if (r.uri == "/zv/live/Data/big.pak") fileBytes += r.bodyBytes;
  }
  EXPECT_EQ(deltaBytes, delta.deltaSize) << "the delta was not downloaded";
  EXPECT_EQ(fileBytes, 0u) << "the full file was downloaded; " << LogText();
  // A few MiB of new bytes against 2.5 GiB.
  EXPECT_LT(delta.deltaSize, uint64_t{8} << 20);
  const long peakKiB = std::stol(ReadFileBytes(peak));
  EXPECT_LT(peakKiB, kBoundKiB) << "KiB at the peak";
}

}  // namespace
}  // namespace rivu::test
