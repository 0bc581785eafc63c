// A delta whose headers lie about the sizes it needs (its novel bytes, their stream, the
// windows, a segment's records and new bytes) or whose copies reach outside the old file or
// past the new size is refused as damaged before anything is allocated for it. Each delta is
// applied in a child process of its own, whose peak resident memory is measured there, so that what
// the test process holds does not count.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "codec/lzma_file.h"
#include "delta/copy_format.h"
#include "delta/delta_apply.h"
#include "delta/delta_format.h"
#include "support/archive_like.h"
#include "support/lzma_bomb.h"
#include "support/temp_dir.h"

namespace rivu::delta {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What a lying header asks for at most, and the size of the archive the caller expects (the
// manifest's size of a large game file, which lets the lies through the first checks).
constexpr uint64_t kAsked = uint64_t{160} << 20;
constexpr uint64_t kExpected = uint64_t{256} << 20;
// The child's peak may grow by this much while it refuses a delta: buffers, never the lie.
constexpr long kAllowedGrowthKiB = 16 << 10;

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct ChildApply {
  int status = -1;     // a DeltaApplyStatus; -1 when the child did not report
  long growthKiB = 0;  // how far the apply raised the child's peak resident memory
  std::string message;
};

// Applies `delta` to `base` into `out` in a forked child and reports what it did.
ChildApply ApplyInChild(const fs::path& base, const fs::path& delta, const fs::path& out) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = PeakKiB();
    DeltaApplyOptions options;
    options.maxOutputSize = kExpected;
    const DeltaApplyResult r = ApplyDelta(base.string(), delta.string(), out.string(), options);
    const std::string report = std::to_string(static_cast<int>(r.status)) + " " +
                               std::to_string(PeakKiB() - before) + " " + r.message;
    const ssize_t written = write(fds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int wait = 0;
  waitpid(pid, &wait, 0);
  ChildApply result;
  if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0) return result;
  const size_t first = report.find(' '), second = report.find(' ', first + 1);
  result.status = std::stoi(report.substr(0, first));
  result.growthKiB = std::stol(report.substr(first + 1, second - first - 1));
  result.message = report.substr(second + 1);
  return result;
}

// The start of a zstd frame with a checksum and an eight-byte content size: the magic, the
// descriptor, the window descriptor `window` (its exponent above 2^10 and eighths), the size.
std::string FrameHeader(unsigned char window, uint64_t contentSize) {
  std::string frame = "\x28\xB5\x2F\xFD";
  frame += static_cast<char>(0xC4);
  frame += static_cast<char>(window);
  for (int i = 0; i < 8; ++i) frame += static_cast<char>((contentSize >> (8 * i)) & 0xFF);
  return frame + std::string(64, '\x55');
}

// A hostile delta, the status it must end with and a word of the message that says why.
struct Case {
  const char* name;
  std::string delta;
  DeltaApplyStatus expected;
  const char* reason;  // in the message
};

// Applies each case to `base` in a child process: each ends with its status and reason, the
// child's memory grows by less than kAllowedGrowthKiB, and no result is left behind.
void ExpectEachRefusedWithinBounds(TempDir& dir, const fs::path& base,
                                   std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path delta = dir.Write("delta", c.delta);
    const fs::path out = dir.path() / "out";
    const ChildApply r = ApplyInChild(base, delta, out);
    ASSERT_NE(r.status, -1) << "the child did not report";
    EXPECT_EQ(r.status, static_cast<int>(c.expected))
        << DeltaApplyStatusName(static_cast<DeltaApplyStatus>(r.status)) << ": " << r.message;
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
    EXPECT_LT(r.growthKiB, kAllowedGrowthKiB) << r.message;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(LyingDeltaHeader, EveryLieIsRefusedBeforeItsMemoryIsTaken) {
  TempDir dir;
  const std::string old = test::MakeFreshBytes(64 << 10, 9);
  const fs::path base = dir.Write("base", old);
  // A real stream of kAsked novel bytes: a decoder that trusted the header would hold them all.
  const std::string bomb = test::CachedLzmaBomb(kAsked, RIVU_BINARY_DIR "/tests/delta");
  std::string frame(ZSTD_compressBound(1000), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), std::string(1000, 'a').data(), 1000, 3));
  // The same bomb claiming an unknown size, as if its dictionary had to hold anything.
  std::string unsized = bomb;
  for (int i = 5; i < 13; ++i) unsized[static_cast<size_t>(i)] = '\xFF';

  const auto header = [&](uint64_t newSize, uint64_t novelSize, uint64_t packedSize) {
    DeltaHeader h;
    h.oldSize = old.size();
    h.newSize = newSize;
    h.novelSize = novelSize;
    h.novelPackedSize = packedSize;
    return FormatDeltaHeader(h);
  };
  const Case cases[] = {
      {"novel bytes beyond the cap, and a stream that makes them",
       header(kAsked, kAsked, bomb.size()) + bomb + frame, DeltaApplyStatus::Corrupt,
       "new bytes, more than"},
      {"a stream longer than the delta", header(1 << 20, 1 << 20, 0xFFFF0000u) + bomb + frame,
       DeltaApplyStatus::Corrupt, "beyond the delta's end"},
      {"a stream that declares no size",
       header(kMaxNovelBytes, kMaxNovelBytes, unsized.size()) + unsized + frame,
       DeltaApplyStatus::Corrupt, "an unknown size"},
      {"a stream that declares more than the header",
       header(kMaxNovelBytes, kMaxNovelBytes / 2, bomb.size()) + bomb + frame,
       DeltaApplyStatus::Corrupt, "stream announces"},
      {"a frame window beyond what the contents need",
       header(1 << 20, 0, 0) + FrameHeader(21 << 3, 1 << 20), DeltaApplyStatus::Corrupt,
       "window of"},
      {"a frame window beyond zstd's range", header(1 << 20, 0, 0) + FrameHeader(31 << 3, 1 << 20),
       DeltaApplyStatus::Corrupt, "window of"},
      {"a frame that makes more than the header says",
       header(1 << 20, 0, 0) + FrameHeader(11 << 3, kAsked), DeltaApplyStatus::Corrupt,
       "does not state the new size"},
      {"a result beyond the expected size", header(kExpected + 1, 0, 0) + frame,
       DeltaApplyStatus::TooLarge, "more than the"},
  };
  ExpectEachRefusedWithinBounds(dir, base, cases);
}

// A segment of a delta in the copy form that declares `records` records and `novel` new bytes,
// with `stream` as its LZMA-alone stream.
std::string Declaring(uint64_t records, uint64_t novel, const std::string& stream) {
  SegmentHeader h;
  h.records = static_cast<uint32_t>(records);
  h.novel = static_cast<uint32_t>(novel);
  h.packedSize = stream.size();
  return FormatSegmentHeader(h) + stream;
}

// A segment that truly holds `records` and `novel`.
std::string Segment(const std::vector<CopyRecord>& records, const std::string& novel) {
  std::string plain;
  for (const CopyRecord& r : records) AppendCopyRecord(plain, r);
  return Declaring(records.size(), novel.size(), EncodeLzmaBytes(plain + novel));
}

// A delta in the copy form: its header, `segments`, the end with `crc`.
std::string CopyDelta(uint64_t oldSize, uint64_t newSize, const std::string& segments,
                      uint64_t crc) {
  return FormatCopyHeader({oldSize, newSize}) + segments + FormatSegmentHeader({}) +
         FormatChecksum(crc);
}

TEST(LyingCopyDelta, EveryLieAndEveryBadCopyIsRefusedCleanly) {
  TempDir dir;
  const std::string old = test::MakeFreshBytes(64 << 10, 9);
  const fs::path base = dir.Write("base", old);
  const std::string bomb = test::CachedLzmaBomb(kAsked, RIVU_BINARY_DIR "/tests/delta");
  std::string unsized = EncodeLzmaBytes(std::string(kCopyRecordSize + 16, 'a'));
  for (int i = 5; i < 13; ++i) unsized[static_cast<size_t>(i)] = '\xFF';
  // A delta that is right: ten new bytes, then the old file's first thousand.
  const std::string novel = "0123456789";
  const std::string made = novel + old.substr(0, 1000);
  const uint64_t crc = ContinueChecksum(0, made);
  const std::string good = Segment({{10, 0, 1000}}, novel);
  const uint64_t oldSize = old.size(), newSize = made.size();

  const Case cases[] = {
      {"more records than a segment holds, and a stream that makes them",
       CopyDelta(oldSize, kExpected, Declaring(kMaxSegmentRecords + 1, 0, bomb), crc),
       DeltaApplyStatus::Corrupt, "more than a segment may hold"},
      {"more new bytes than a segment holds",
       CopyDelta(oldSize, kExpected, Declaring(1, kMaxSegmentNovel + 1, bomb), crc),
       DeltaApplyStatus::Corrupt, "more than a segment may hold"},
      {"a segment without records", CopyDelta(oldSize, newSize, Declaring(0, 10, bomb), crc),
       DeltaApplyStatus::Corrupt, "no records"},
      {"a stream longer than the delta",
       FormatCopyHeader({oldSize, newSize}) + FormatSegmentHeader({1, 10, 0xFFFF0000u}) + bomb,
       DeltaApplyStatus::Corrupt, "beyond the delta's end"},
      {"a stream that declares more than its segment",
       CopyDelta(oldSize, kExpected, Declaring(1, 16, bomb), crc), DeltaApplyStatus::Corrupt,
       "stream announces"},
      {"a stream that declares no size",
       CopyDelta(oldSize, newSize, Declaring(1, 16, unsized), crc), DeltaApplyStatus::Corrupt,
       "an unknown size"},
      {"a copy past the old file's end",
       CopyDelta(oldSize, newSize, Segment({{10, oldSize - 500, 1000}}, novel), crc),
       DeltaApplyStatus::Corrupt, "beyond the old file's end"},
      {"a copy whose end wraps around",
       CopyDelta(oldSize, newSize, Segment({{10, UINT64_MAX - 5, 1000}}, novel), crc),
       DeltaApplyStatus::Corrupt, "beyond the old file's end"},
      {"a copy longer than the new content",
       CopyDelta(oldSize, newSize, Segment({{10, 0, 60000}}, novel), crc),
       DeltaApplyStatus::Corrupt, "more than it announced"},
      {"copies that overlap past the new content",
       CopyDelta(oldSize, newSize, Segment({{10, 0, 1000}, {0, 0, 1000}}, novel), crc),
       DeltaApplyStatus::Corrupt, "more than it announced"},
      {"a record that wants more new bytes than its segment has",
       CopyDelta(oldSize, newSize, Segment({{20, 0, 990}}, novel), crc), DeltaApplyStatus::Corrupt,
       "wants more new bytes"},
      {"new bytes left over", CopyDelta(oldSize, newSize, Segment({{5, 0, 1005}}, novel), crc),
       DeltaApplyStatus::Corrupt, "unused"},
      {"an empty record",
       CopyDelta(oldSize, newSize, Segment({{0, 0, 0}, {10, 0, 1000}}, novel), crc),
       DeltaApplyStatus::Corrupt, "is empty"},
      {"a stream cut short",
       CopyDelta(
           oldSize, newSize,
           Declaring(1, 10, good.substr(kSegmentHeaderSize, good.size() - kSegmentHeaderSize - 4)),
           crc),
       DeltaApplyStatus::Corrupt, "does not decode"},
      {"a segment cut short",
       FormatCopyHeader({oldSize, newSize}) + good.substr(0, good.size() - 4),
       DeltaApplyStatus::Corrupt, "beyond the delta's end"},
      {"no end", FormatCopyHeader({oldSize, newSize}) + good, DeltaApplyStatus::Corrupt,
       "ends early"},
      {"fewer bytes than announced", CopyDelta(oldSize, newSize + 1, good, crc),
       DeltaApplyStatus::Corrupt, "ends early"},
      {"data after the end", CopyDelta(oldSize, newSize, good, crc) + "x",
       DeltaApplyStatus::Corrupt, "after the delta's end"},
      {"a checksum of other bytes", CopyDelta(oldSize, newSize, good, crc + 1),
       DeltaApplyStatus::Corrupt, "checksum"},
      {"another base", CopyDelta(oldSize + 1, newSize, good, crc), DeltaApplyStatus::BaseMismatch,
       "was made from"},
      {"a result beyond the expected size", CopyDelta(oldSize, kExpected + 1, good, crc),
       DeltaApplyStatus::TooLarge, "more than the"},
  };
  // The right delta is applied: the cases differ from it only in their fault.
  {
    const fs::path delta = dir.Write("delta", CopyDelta(oldSize, newSize, good, crc));
    const ChildApply r = ApplyInChild(base, delta, dir.path() / "out");
    ASSERT_EQ(r.status, static_cast<int>(DeltaApplyStatus::Applied)) << r.message;
    EXPECT_TRUE(test::ReadFileBytes(dir.path() / "out") == made);
  }
  ExpectEachRefusedWithinBounds(dir, base, cases);
}

}  // namespace
}  // namespace rivu::delta
