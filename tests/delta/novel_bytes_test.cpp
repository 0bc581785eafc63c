// Finding the bytes of a new version that the old one does not have: edits, insertions and
// moves leave exactly the fresh bytes (give or take the few at their edges that happen to
// equal their old neighbours); shared stretches are never taken for new ones.
#include "delta/novel_bytes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/archive_like.h"

namespace rivu::delta {
namespace {

TEST(NovelBytes, EditsInsertionsAndMovesLeaveTheFreshBytes) {
  const std::string old = test::MakeArchiveLike(1 << 20, 7).bytes;
  const std::string a = test::MakeFreshBytes(5000, 1), b = test::MakeFreshBytes(300, 2),
                    c = test::MakeFreshBytes(130, 3);
  struct Case {
    const char* name;
    std::string next, fresh;  // the new version, and its fresh bytes in order
  };
  std::string replaced = old;
  replaced.replace(100000, a.size(), a);
  replaced.replace(700001, b.size(), b);
  std::string moved = old.substr(600000, 200000) + old.substr(0, 600000) + old.substr(800000);
  std::string mixed =
      old.substr(0, 333333) + a + old.substr(350000, 400000) + c + old.substr(123457, 70000) + b;
  const Case cases[] = {
      {"unchanged", old, ""},
      {"two blocks replaced", replaced, a + b},
      {"a stretch moved to the front", moved, ""},
      {"inserted, deleted, copied and appended", mixed, a + c + b},
      {"nothing in common", a, a},
      {"shorter than a block", old.substr(5000, 40), old.substr(5000, 40)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const std::string novel = CollectNovelBytes(old, t.next);
    // At most a few bytes at each edge of a fresh stretch may coincide with the old content.
    EXPECT_LE(novel.size(), t.fresh.size());
    EXPECT_GE(novel.size() + 24, t.fresh.size());
    if (novel.size() == t.fresh.size()) {
      EXPECT_TRUE(novel == t.fresh);
    }
  }
  EXPECT_EQ(CollectNovelBytes("", a), a);
  EXPECT_EQ(CollectNovelBytes(old, ""), "");
}

TEST(NovelBytes, RepeatedContentAndShortSharedStretches) {
  // Runs of one byte index as a single block each, and every window of the new version
  // below hits one; stretches shorter than 128 bytes stay with the new bytes, longer ones not.
  const std::string old = std::string(1 << 20, '\0') + std::string(1 << 20, 'x');
  std::string shortRuns, record = "00000042;00017;quelmo\n", records;
  while (shortRuns.size() < (1u << 20)) shortRuns += std::string(100, 'x') + "y";
  while (records.size() < (1u << 20)) records += record;
  const std::string next = shortRuns + std::string(200, 'x') + records + std::string(5000, '\0');
  EXPECT_TRUE(CollectNovelBytes(old, next) == shortRuns + records);
}

}  // namespace
}  // namespace rivu::delta
