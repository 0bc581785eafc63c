// Deltas made and applied on real files: the result is the new file byte for byte, and a
// delta for a few edits in a large file costs a small fraction of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "codec/lzma_file.h"
#include "delta/delta_apply.h"
#include "delta/delta_create.h"
#include "delta/delta_format.h"
#include "support/archive_like.h"
#include "support/first_form_delta.h"
#include "support/temp_dir.h"

namespace rivu::delta {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

DeltaApplyResult Apply(const fs::path& oldFile, const fs::path& delta, const fs::path& out,
                       uint64_t maxOutput) {
  DeltaApplyOptions options;
  options.maxOutputSize = maxOutput;
  return ApplyDelta(oldFile.string(), delta.string(), out.string(), options);
}

TEST(DeltaRoundTrip, ScatteredEditsAndAnInsertionInA64MiBArchive) {
  TempDir dir;
  const test::ArchiveLike old = test::MakeArchiveLike(64 << 20, 1);
  std::string changed = old.bytes, fresh;
  for (int i = 0; i < 8; ++i) {  // 8 blocks of 4 KiB rewritten at scattered places
    const size_t at = (static_cast<size_t>(i) * 7919 + 13) * 1031 % (changed.size() - 4096);
    changed.replace(at, 4096, test::MakeFreshBytes(4096, 100 + i));
    fresh += test::MakeFreshBytes(4096, 100 + i);
  }
  changed.insert(changed.size() / 3, test::MakeFreshBytes(256 << 10, 200));
  fresh += test::MakeFreshBytes(256 << 10, 200);
  const fs::path oldFile = dir.Write("old.pak", old.bytes);
  const fs::path newFile = dir.Write("new.pak", changed);
  const fs::path delta = dir.path() / "new.pak.delta";

  const DeltaCreateResult made = CreateDelta(oldFile.string(), newFile.string(), delta.string());
  ASSERT_EQ(made.status, DeltaCreateStatus::Created) << made.message;
  EXPECT_EQ(made.deltaSize, fs::file_size(delta));
  // The full compressed file cannot be smaller than its incompressible part; the delta is a
  // small fraction of that, and hardly more than the 288 KiB of new bytes compressed alone.
  ASSERT_GT(old.incompressible, uint64_t{8} << 20);
  EXPECT_LT(made.deltaSize * 50, old.incompressible) << made.deltaSize;
  EXPECT_LT(made.deltaSize, EncodeLzmaBytes(fresh).size() * 11 / 10);

  const fs::path out = dir.path() / "staged";
  const DeltaApplyResult applied = Apply(oldFile, delta, out, changed.size());
  ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
  EXPECT_EQ(applied.outputSize, changed.size());
  EXPECT_TRUE(ReadFileBytes(out) == changed);
  EXPECT_TRUE(ReadFileBytes(oldFile) == old.bytes);  // the base is only read
}

TEST(DeltaRoundTrip, EmptyAndTinyFiles) {
  TempDir dir;
  const std::string text = test::MakeFreshBytes(10000, 5);
  struct Case {
    std::string oldContent, newContent;
  };
  for (const Case& c :
       {Case{"", text}, Case{text, ""}, Case{"", ""}, Case{"a", "ab"}, Case{text, text},
        Case{text + test::MakeArchiveLike(1 << 20, 6).bytes, text.substr(100, 5000)}}) {
    SCOPED_TRACE(std::to_string(c.oldContent.size()) + " -> " +
                 std::to_string(c.newContent.size()));
    const fs::path oldFile = dir.Write("old", c.oldContent);
    const fs::path newFile = dir.Write("new", c.newContent);
    const fs::path delta = dir.path() / "delta";
    const DeltaCreateResult made = CreateDelta(oldFile.string(), newFile.string(), delta.string());
    ASSERT_EQ(made.status, DeltaCreateStatus::Created) << made.message;
    const DeltaApplyResult applied = Apply(oldFile, delta, dir.path() / "out", c.newContent.size());
    ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
    EXPECT_EQ(ReadFileBytes(dir.path() / "out"), c.newContent);
  }
}

TEST(DeltaRoundTrip, DeltasOfTheFirstFormStillApply) {
  TempDir dir;
  const std::string old = test::MakeArchiveLike(1 << 20, 8).bytes;
  std::string changed = old;
  changed.insert(4000, test::MakeFreshBytes(3000, 9));
  const fs::path oldFile = dir.Write("old", old);
  const fs::path delta = dir.Write("delta", test::MakeFirstFormDelta(old, changed));
  const DeltaApplyResult applied = Apply(oldFile, delta, dir.path() / "out", changed.size());
  ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
  EXPECT_TRUE(ReadFileBytes(dir.path() / "out") == changed);
}

TEST(DeltaCreate, RefusesWhatItCannotOrNeedNotMake) {
  TempDir dir;
  const fs::path small = dir.Write("small", test::MakeFreshBytes(100000, 9));
  const fs::path other = dir.Write("other", test::MakeFreshBytes(100000, 10));
  // More new bytes than a delta may carry: nothing of it is in `small`.
  const fs::path zeros = dir.path() / "zeros";
  dir.Write("zeros", "");
  ASSERT_EQ(::truncate(zeros.c_str(), static_cast<off_t>(kMaxNovelBytes + 1)), 0);
  const fs::path delta = dir.path() / "delta";

  struct Case {
    const char* name;
    fs::path from, to;
    uint64_t maxDeltaSize;
    DeltaCreateStatus expected;
  };
  for (const Case& c : {Case{"too many new bytes", small, zeros, 0, DeltaCreateStatus::TooLarge},
                        Case{"not smaller", other, small, 1000, DeltaCreateStatus::NotSmaller},
                        Case{"below a header", small, small, 10, DeltaCreateStatus::NotSmaller},
                        Case{"missing", dir.path() / "nope", small, 0, DeltaCreateStatus::Failed},
                        Case{"a folder", dir.path(), small, 0, DeltaCreateStatus::Failed}}) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(delta, "left from before");
    DeltaCreateOptions options;
    options.maxDeltaSize = c.maxDeltaSize;
    const DeltaCreateResult r =
        CreateDelta(c.from.string(), c.to.string(), delta.string(), options);
    EXPECT_EQ(r.status, c.expected) << r.message;
    EXPECT_FALSE(r.message.empty());
    EXPECT_FALSE(fs::exists(delta));
  }
  // The same pair with room enough is made.
  DeltaCreateOptions roomy;
  roomy.maxDeltaSize = 100000;
  EXPECT_EQ(CreateDelta(other.string(), small.string(), delta.string(), roomy).status,
            DeltaCreateStatus::Created);
}

// A file beyond zstd's window gets a delta in the copy form, which the player applies.
TEST(DeltaCreate, AFileBeyondTheZstdWindowGetsACopyDelta) {
  TempDir dir;
  const std::string changed = test::MakeFreshBytes(100000, 9);
  const fs::path small = dir.Write("small", changed);
  // A sparse file of 2 GiB costs no disk.
  const fs::path huge = dir.Write("huge", "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kMaxDeltaFileSize + 1)), 0);
  const fs::path delta = dir.path() / "delta";
  const DeltaCreateResult r = CreateDelta(huge.string(), small.string(), delta.string());
  ASSERT_EQ(r.status, DeltaCreateStatus::Created) << r.message;
  EXPECT_EQ(ReadFileBytes(delta).substr(0, 8), "RIVUDLT3");
  const DeltaApplyResult applied = Apply(huge, delta, dir.path() / "out", changed.size());
  ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
  EXPECT_TRUE(ReadFileBytes(dir.path() / "out") == changed);
}

}  // namespace
}  // namespace rivu::delta
