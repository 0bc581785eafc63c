// A delta that does not fit, is damaged or hostile fails with a clear status, leaves no output
// behind and never touches the base.
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "delta/delta_apply.h"
#include "delta/delta_create.h"
#include "delta/delta_format.h"
#include "support/archive_like.h"
#include "support/temp_dir.h"

namespace rivu::delta {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

class DeltaFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = test::MakeArchiveLike(1 << 20, 3).bytes;
    new_ = old_;
    new_.replace(300000, 5000, test::MakeFreshBytes(5000, 4));
    new_.insert(700000, test::MakeFreshBytes(20000, 5));
    oldFile_ = dir_.Write("old", old_);
    const fs::path newFile = dir_.Write("new", new_);
    const DeltaCreateResult made =
        CreateDelta(oldFile_.string(), newFile.string(), (dir_.path() / "good").string());
    ASSERT_EQ(made.status, DeltaCreateStatus::Created) << made.message;
    delta_ = ReadFileBytes(dir_.path() / "good");
  }

  TempDir dir_;
  std::string old_, new_, delta_;
  fs::path oldFile_;
};

// Every case below keeps the delta as SetUp made it except for one change, so each one tests a
// single kind of damage or mismatch.
TEST_F(DeltaFailureTest, EveryBadDeltaOrBaseFailsCleanly) {
  // XOR with the nonzero 0x5A always changes the byte, so a flipped copy differs from its source
  // at exactly one position.
  const auto flip = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x5A);
    return s;
  };
  // Keeping the old file's size gets this base past the size check: only the check of its contents
  // can reject it, which is why the case expects Corrupt and not BaseMismatch.
  std::string otherBase = flip(old_, 500000);  // same size, other bytes
  // The whole new file as one zstd frame at level 3 with no delta header; the buffer is sized by
  // the compress bound and then shrunk to the bytes written.
  std::string plainFrame(ZSTD_compressBound(new_.size()), '\0');
  plainFrame.resize(
      ZSTD_compress(plainFrame.data(), plainFrame.size(), new_.data(), new_.size(), 3));
  // The good delta from SetUp must parse; its header is the starting point for the altered headers
  // below.
  const DeltaHeader header = *ParseDeltaHeader(delta_);
  // The 20000 inserted bytes have nowhere to copy from in the old file, so they travel as new
  // bytes; this also keeps novelSize - 1 in fewerNovel from wrapping below zero.
  ASSERT_GT(header.novelSize, 20000u);  // the fixture's fresh bytes travel in the LZMA stream
  // Re-encodes only the fixed-size header and keeps everything after it, so the body no longer
  // agrees with the one field that was changed.
  const auto reheaded = [&](DeltaHeader h) {
    return FormatDeltaHeader(h) + delta_.substr(kDeltaHeaderSize);
  };
  DeltaHeader smallerResult = header, moreNovel = header, fewerNovel = header;
  smallerResult.newSize -= 1;
  // One more new byte than the entire result holds, which no well-formed delta can announce.
  moreNovel.novelSize = header.newSize + 1;
  fewerNovel.novelSize -= 1;
  std::string payloadMismatch = delta_;
  payloadMismatch[4] = static_cast<char>(payloadMismatch[4] + 1);
  // Cases aim at positions relative to this offset: frame + 3 falls in the frame header, and the
  // midpoint between it and the end falls in the frame's data.
  const size_t frame = header.FrameOffset();

  struct Case {
    const char* name;
    std::string base, delta;
    DeltaApplyStatus expected;
    uint64_t maxOutput = 0;  // 0: the new file's size
  };
  const Case cases[] = {
      {"base of another size", old_ + "x", delta_, DeltaApplyStatus::BaseMismatch},
      {"base with other bytes", otherBase, delta_, DeltaApplyStatus::Corrupt},
      {"empty delta", old_, "", DeltaApplyStatus::Corrupt},
      {"header only", old_, delta_.substr(0, kDeltaHeaderSize), DeltaApplyStatus::Corrupt},
      {"cut in the new bytes", old_, delta_.substr(0, kDeltaHeaderSize + 100),
       DeltaApplyStatus::Corrupt},
      {"cut in the frame header", old_, delta_.substr(0, frame + 3), DeltaApplyStatus::Corrupt},
      {"cut in half", old_, delta_.substr(0, delta_.size() / 2), DeltaApplyStatus::Corrupt},
      {"last byte missing", old_, delta_.substr(0, delta_.size() - 1), DeltaApplyStatus::Corrupt},
      {"byte flipped in the new bytes", old_, flip(delta_, kDeltaHeaderSize + 200),
       DeltaApplyStatus::Corrupt},
      {"byte flipped in the frame", old_, flip(delta_, (frame + delta_.size()) / 2),
       DeltaApplyStatus::Corrupt},
      {"byte flipped in the checksum", old_, flip(delta_, delta_.size() - 2),
       DeltaApplyStatus::Corrupt},
      {"data after the frame", old_, delta_ + "more", DeltaApplyStatus::Corrupt},
      {"a second frame", old_, delta_ + plainFrame, DeltaApplyStatus::Corrupt},
      {"plain zstd without header", old_, plainFrame, DeltaApplyStatus::Corrupt},
      {"text", old_, "this is not a delta at all, but it is long enough to look at",
       DeltaApplyStatus::Corrupt},
      {"header disagrees with frame", old_, reheaded(smallerResult), DeltaApplyStatus::Corrupt},
      {"more new bytes than the result", old_, reheaded(moreNovel), DeltaApplyStatus::Corrupt},
      {"new bytes decode to more than announced", old_, reheaded(fewerNovel),
       DeltaApplyStatus::Corrupt},
      {"payload size disagrees with the header", old_, payloadMismatch, DeltaApplyStatus::Corrupt},
      {"result above the cap", old_, delta_, DeltaApplyStatus::TooLarge, 1000},
  };
  // Each case rewrites base and delta at the same paths; out is never made by a failing apply, so
  // nothing needs removing between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = dir_.Write("base", c.base);
    const fs::path delta = dir_.Write("delta", c.delta);
    const fs::path out = dir_.path() / "out";
    DeltaApplyOptions options;
    options.maxOutputSize = c.maxOutput ? c.maxOutput : new_.size();
    const DeltaApplyResult r = ApplyDelta(base.string(), delta.string(), out.string(), options);
    EXPECT_EQ(r.status, c.expected) << DeltaApplyStatusName(r.status) << ": " << r.message;
    EXPECT_FALSE(r.message.empty());
    // A failed apply must leave no partial output at the destination.
    EXPECT_FALSE(fs::exists(out));
    // The base is reread and compared after every case, so even a failing apply must not write to
    // it.
    EXPECT_TRUE(ReadFileBytes(base) == c.base);
  }
}

TEST_F(DeltaFailureTest, MissingFilesStopFlagAndTheGoodCase) {
  const fs::path delta = dir_.path() / "good";
  const fs::path out = dir_.path() / "out";
  // The stop is requested before any call, so the Stopped case must end without producing any
  // output.
  std::stop_source stop;
  stop.request_stop();
  DeltaApplyOptions stopped;
  stopped.maxOutputSize = new_.size();
  stopped.stop = stop.get_token();
  struct Case {
    const char* name;
    std::function<DeltaApplyResult()> run;
    DeltaApplyStatus expected;
  };
  const auto apply = [&](const fs::path& base, const fs::path& d, const fs::path& o) {
    DeltaApplyOptions options;
    options.maxOutputSize = new_.size();
    return ApplyDelta(base.string(), d.string(), o.string(), options);
  };
  const Case cases[] = {
      {"missing delta", [&] { return apply(oldFile_, dir_.path() / "nope", out); },
       DeltaApplyStatus::IoError},
      {"missing base", [&] { return apply(dir_.path() / "nope", delta, out); },
       DeltaApplyStatus::IoError},
      {"delta is a folder", [&] { return apply(oldFile_, dir_.path(), out); },
       DeltaApplyStatus::IoError},
      {"output folder missing", [&] { return apply(oldFile_, delta, dir_.path() / "no" / "out"); },
       DeltaApplyStatus::IoError},
      {"output is the base", [&] { return apply(oldFile_, delta, oldFile_); },
       DeltaApplyStatus::IoError},
      {"output is a symbolic link",
       [&] {
         // The link dangles (its target is never created), so the later check that target does not
         // exist shows the apply did not write through the link; fs::exists on out follows the
         // link and reads false.
         fs::create_symlink(dir_.path() / "target", out);
         return apply(oldFile_, delta, out);
       },
       DeltaApplyStatus::IoError},
      {"stop raised",
       [&] { return ApplyDelta(oldFile_.string(), delta.string(), out.string(), stopped); },
       DeltaApplyStatus::Stopped},
      {"good", [&] { return apply(oldFile_, delta, out); }, DeltaApplyStatus::Applied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeltaApplyResult r = c.run();
    EXPECT_EQ(r.status, c.expected) << DeltaApplyStatusName(r.status) << ": " << r.message;
    // Only the good case may leave an output file behind.
    EXPECT_EQ(fs::exists(out), c.expected == DeltaApplyStatus::Applied);
    EXPECT_FALSE(fs::exists(dir_.path() / "target"));
    // Removes the output or the symbolic link itself, so nothing carries into the next case.
    fs::remove(out);
  }
  // One more apply after all the failures shows the base and the delta still work: the result is
  // the new file byte for byte and the base is unchanged.
  ASSERT_EQ(apply(oldFile_, delta, out).status, DeltaApplyStatus::Applied);
  EXPECT_TRUE(ReadFileBytes(out) == new_);
  EXPECT_TRUE(ReadFileBytes(oldFile_) == old_);
}

}  // namespace
}  // namespace rivu::delta
