// Deltas in the copy form, made and applied on real files: whatever the change (nothing, all of
// it, an insertion at either end, a deletion, new bytes around a segment's size, more copies
// than a segment holds), the result is the new file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/lzma_file.h"
#include "delta/delta_apply.h"
#include "delta/delta_create.h"
#include "support/archive_like.h"
#include "support/temp_dir.h"

namespace rivu::delta {
namespace {

namespace fs = std::filesystem;
using test::MakeFreshBytes;
using test::ReadFileBytes;
using test::TempDir;

// New bytes per segment in these cases: small, so that a few KiB cross segments.
constexpr uint32_t kSegment = 4096;

// `base` with one byte changed every `every` bytes.
std::string Speckled(std::string base, size_t every) {
  for (size_t at = every / 2; at < base.size(); at += every)
    base[at] = static_cast<char>(~base[at]);
  return base;
}

TEST(CopyDelta, RoundTripsEveryKindOfChange) {
  TempDir dir;
  const std::string old = test::MakeArchiveLike(1 << 20, 3).bytes;
  const std::string fresh = MakeFreshBytes(3 * kSegment, 4);
  const std::string speckledBase = test::MakeArchiveLike(24 << 20, 5).bytes;
  struct Case {
    const char* name;
    const std::string& from;
    std::string to;
  };
  const std::string empty;
  // Copies of zeros are left as holes in the output, at its end too.
  const std::string zeroed = old + std::string(9 << 20, '\0');
  const Case cases[] = {
      {"both empty", empty, ""},
      {"from nothing", empty, fresh},
      {"to nothing", old, ""},
      {"identical", old, old},
      {"all new", old, MakeFreshBytes(1 << 20, 6)},
      {"an insertion at the start", old, fresh + old},
      {"an insertion at the end", old, old + fresh},
      {"a deletion", old, old.substr(0, 300000) + old.substr(400000)},
      {"a block replaced", old, old.substr(0, 5000) + fresh.substr(0, 9000) + old.substr(14000)},
      {"one byte less than a segment", old, old + fresh.substr(0, kSegment - 1)},
      {"a segment's new bytes", old, old + fresh.substr(0, kSegment)},
      {"one byte more than a segment", old, old + fresh.substr(0, kSegment + 1)},
      {"two segments and one byte", old, fresh.substr(0, 2 * kSegment + 1) + old},
      {"shorter than a hashed window", old, old.substr(1000, 63)},
      {"more copies than a segment holds", speckledBase, Speckled(speckledBase, 256)},
      {"zeros at the end", zeroed, fresh + zeroed},
      {"zeros inside", zeroed, fresh + zeroed + old.substr(0, 70000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path from = dir.Write("old", c.from), to = dir.Write("new", c.to);
    const fs::path delta = dir.path() / "delta", out = dir.path() / "out";
    DeltaCreateOptions options;
    options.form = DeltaForm::kCopies;
    options.segmentNovel = kSegment;
    const DeltaCreateResult made = CreateDelta(from.string(), to.string(), delta.string(), options);
    ASSERT_EQ(made.status, DeltaCreateStatus::Created) << made.message;
    const std::string bytes = ReadFileBytes(delta);
    EXPECT_EQ(bytes.size(), made.deltaSize);
    EXPECT_EQ(bytes.substr(0, 8), "RIVUDLT3");
    DeltaApplyOptions applyOptions;
    applyOptions.maxOutputSize = c.to.size();
    const DeltaApplyResult applied =
        ApplyDelta(from.string(), delta.string(), out.string(), applyOptions);
    ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
    EXPECT_EQ(applied.outputSize, c.to.size());
    EXPECT_TRUE(ReadFileBytes(out) == c.to) << "the result differs";
  }
}

// The copies carry what the old file has: a few edits cost little more than their new bytes.
TEST(CopyDelta, ScatteredEditsCostAboutTheirNewBytes) {
  TempDir dir;
  const std::string old = test::MakeArchiveLike(32 << 20, 7).bytes;
  std::string changed = old, added;
  for (int i = 0; i < 16; ++i) {
    const std::string block = MakeFreshBytes(16 << 10, 70 + static_cast<uint64_t>(i));
    changed.replace(static_cast<size_t>(i + 1) * (1 << 20), block.size(), block);
    added += block;
  }
  const std::string inserted = MakeFreshBytes(256 << 10, 90);
  changed.insert(changed.size() / 3, inserted);
  added += inserted;
  const fs::path from = dir.Write("old", old), to = dir.Write("new", changed);
  const fs::path delta = dir.path() / "delta", out = dir.path() / "out";
  DeltaCreateOptions options;
  options.form = DeltaForm::kCopies;
  const DeltaCreateResult made = CreateDelta(from.string(), to.string(), delta.string(), options);
  ASSERT_EQ(made.status, DeltaCreateStatus::Created) << made.message;
  EXPECT_LT(made.deltaSize, EncodeLzmaBytes(added).size() * 5 / 4);
  DeltaApplyOptions applyOptions;
  applyOptions.maxOutputSize = changed.size();
  const DeltaApplyResult applied =
      ApplyDelta(from.string(), delta.string(), out.string(), applyOptions);
  ASSERT_EQ(applied.status, DeltaApplyStatus::Applied) << applied.message;
  EXPECT_TRUE(ReadFileBytes(out) == changed) << "the result differs";
}

}  // namespace
}  // namespace rivu::delta
