// The delta index: good texts parse and answer lookups; every malformed one is refused whole.
#include <gtest/gtest.h>

#include <string>

#include "delta/delta_index.h"
#include "support/temp_dir.h"

namespace rivu::delta {
namespace {

// Each of A, B and C fills a field that Parse accepts only as exactly 32 upper-case characters;
// 31, 33 or lower-case ones are refused below, and the three letters give three distinct contents.
const std::string A(32, 'A'), B(32, 'B'), C(32, 'C');
// The header is accepted only as version 1 ending in a bare LF; a missing line end, CR LF, a
// leading space or version 2 are all refused.
const std::string kHead = "rivu-delta-index 1\n";

TEST(DeltaIndex, GoodTextsAndLookups) {
  // Fields are path|installed|name|size|expected. One path may appear twice with different
  // installed contents, but a repeated path and installed pair is refused.
  const std::string text = kHead + "data\\big.pak|" + A + "|" + A + ".zst|1234|" + C + "\n" +
                           "data\\big.pak|" + B + "|" + B + ".zst|99|" + C + "\n" +
                           "Данные\\мир 1.map|" + A + "|x-1_y.zst|7|" + B + "\n";
  std::string error;
  const std::optional<DeltaIndex> index = DeltaIndex::Parse(text, &error);
  ASSERT_TRUE(index) << error;
  EXPECT_EQ(index->entries().size(), 3u);
  // Format gives back the parsed text byte for byte, keeping the order of the entries.
  EXPECT_EQ(index->Format(), kHead + "data\\big.pak|" + A + "|" + A + ".zst|1234|" + C + "\n" +
                                 "data\\big.pak|" + B + "|" + B + ".zst|99|" + C + "\n" +
                                 "Данные\\мир 1.map|" + A + "|x-1_y.zst|7|" + B + "\n");

  struct Case {
    std::u16string path;
    std::string installed, expected;
    std::optional<std::string> name;
  };
  // A lookup finds an entry only when the path, the installed content and the expected content all
  // match; the path comparison is case-sensitive.
  for (const Case& c :
       {Case{u"data\\big.pak", A, C, A + ".zst"}, Case{u"data\\big.pak", B, C, B + ".zst"},
        Case{u"data\\big.pak", C, C, std::nullopt},  // already up to date
        Case{u"data\\big.pak", A, B, std::nullopt},  // makes another content
        Case{u"data\\other.pak", A, C, std::nullopt},
        Case{u"DATA\\big.pak", A, C, std::nullopt},  // paths are exact
        Case{u"Данные\\мир 1.map", A, B, std::string("x-1_y.zst")}}) {
    // Labels each case by its path and the first letter of its two contents, for example
    // "data\\big.pak AC".
    SCOPED_TRACE(Narrow(c.path) + " " + c.installed.substr(0, 1) + c.expected.substr(0, 1));
    const std::optional<DeltaChoice> found = index->Lookup(c.path, c.installed, c.expected);
    ASSERT_EQ(found.has_value(), c.name.has_value());
    if (!found) continue;
    EXPECT_EQ(found->name, *c.name);
    // The relative path is ".rivu-delta\\", then the entry's path, a backslash and the delta name,
    // so the first case ends in "data\\big.pak\\" followed by A and ".zst".
    EXPECT_EQ(found->relativePath, u".rivu-delta\\" + c.path + u"\\" + Widen(*c.name));
  }
  // Path data\\big.pak with installed A and expected C matches the first line, whose size field is
  // 1234.
  EXPECT_EQ(index->Lookup(u"data\\big.pak", A, C)->size, 1234u);

  // A header with no lines after it parses to an empty index.
  const std::optional<DeltaIndex> empty = DeltaIndex::Parse(kHead);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(DeltaIndex, MalformedTextsAreRefused) {
  // good has no line end of its own; each case adds one or deliberately leaves it off.
  const std::string good = "p|" + A + "|d.zst|10|" + B;
  const std::string cases[] = {
      "",
      "rivu-delta-index 1",      // no line end
      "rivu-delta-index 2\n",    // unknown version
      "rivu-delta-index 1\r\n",  // CR LF
      " rivu-delta-index 1\n",
      kHead + good,           // last line without its end
      kHead + good + "\n\n",  // empty line
      kHead + good + "\r\n",
      kHead + good + "|extra\n",
      kHead + "p|" + A + "|d.zst|10\n",                   // 4 fields
      kHead + "|" + A + "|d.zst|10|" + B + "\n",          // empty path
      kHead + "a\tb|" + A + "|d.zst|10|" + B + "\n",      // control character
      kHead + "\xFF\xFE|" + A + "|d.zst|10|" + B + "\n",  // not UTF-8
      kHead + "p|" + A.substr(1) + "|d.zst|10|" + B + "\n",
      kHead + "p|" + A + "a|d.zst|10|" + B + "\n",
      kHead + "p|" + std::string(32, 'a') + "|d.zst|10|" + B + "\n",  // lower case
      kHead + "p|" + A + "|d.zst|10|" + B + "0\n",
      kHead + "p|" + A + "||10|" + B + "\n",      // empty name
      kHead + "p|" + A + "|../x|10|" + B + "\n",  // leaves its folder
      kHead + "p|" + A + "|a/b|10|" + B + "\n",
      kHead + "p|" + A + "|a\\b|10|" + B + "\n",
      kHead + "p|" + A + "|.hidden|10|" + B + "\n",
      kHead + "p|" + A + "|..|10|" + B + "\n",
      kHead + "p|" + A + "|" + std::string(101, 'n') + "|10|" + B + "\n",
      kHead + "p|" + A + "|d.zst|0|" + B + "\n",    // sizes: zero, leading zero, sign,
      kHead + "p|" + A + "|d.zst|010|" + B + "\n",  // blank, beyond 32 bits, not a number
      kHead + "p|" + A + "|d.zst|-1|" + B + "\n",
      kHead + "p|" + A + "|d.zst| 1|" + B + "\n",
      kHead + "p|" + A + "|d.zst|4294967296|" + B + "\n",
      kHead + "p|" + A + "|d.zst|99999999999999999999|" + B + "\n",
      kHead + "p|" + A + "|d.zst|1e3|" + B + "\n",
      kHead + good + "\n" + good + "\n",  // the same path and base twice
      kHead + good + "\n" + std::string(kMaxDeltaIndexSize, '#') + "\n",  // too large
  };
  // Every case must be refused as a whole and leave an error message.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    std::string error;
    EXPECT_FALSE(DeltaIndex::Parse(text, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DeltaIndex, AddRefusesWhatTheTextCannotCarryAndLoadReadsAFile) {
  DeltaIndex index;
  // The name, size and expected content given here correspond to the name, size and expected
  // fields of a text line.
  EXPECT_TRUE(index.Add(u"a\\b.pak", A, {"x.zst", 5, B}));
  // '|' separates fields, so a path containing it could not be written out as text.
  EXPECT_FALSE(index.Add(u"a|b", A, {"x.zst", 5, B}));
  EXPECT_FALSE(index.Add(u"a", "short", {"x.zst", 5, B}));
  EXPECT_FALSE(index.Add(u"a", A, {"../x", 5, B}));
  EXPECT_FALSE(index.Add(u"a", A, {"x.zst", 0, B}));
  // Only the first Add is kept; each refused Add leaves the entries unchanged.
  EXPECT_EQ(index.entries().size(), 1u);

  test::TempDir dir;
  // Writes the formatted text to a file so that LoadDeltaIndex can read it back and give the same
  // Format.
  const auto file = dir.Write("update.delta", index.Format());
  std::string error;
  const std::optional<DeltaIndex> loaded = LoadDeltaIndex(file.string(), &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->Format(), index.Format());
  EXPECT_FALSE(LoadDeltaIndex((dir.path() / "missing").string(), &error));
  // The error message for a missing file contains the file's name.
  EXPECT_NE(error.find("missing"), std::string::npos);
  // One byte over kMaxDeltaIndexSize is enough for the file to be refused.
  test::WriteFileBytes(dir.path() / "big", std::string(kMaxDeltaIndexSize + 1, 'x'));
  EXPECT_FALSE(LoadDeltaIndex((dir.path() / "big").string(), &error));
  EXPECT_FALSE(LoadDeltaIndex(dir.str(), &error));  // a folder
}

}  // namespace
}  // namespace rivu::delta
