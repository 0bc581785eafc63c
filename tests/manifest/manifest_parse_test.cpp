// The manifest's text layer: marks, line breaks, fields, numbers and path checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "manifest/file_descriptor.h"
#include "manifest/manifest_text.h"
#include "manifest/number_field.h"
#include "manifest/path_safety.h"

namespace rivu {
namespace {

// The fingerprint field used in every line built below.
constexpr char kFp[] = "PQR00000000000000000000000000003";

TEST(ManifestTextTest, MarksChooseTheEncoding) {
  // The UTF-16 inputs are built by hand in both byte orders from the same code units, so all four
  // decodings must give this string.
  const WideString expected = u"Данные\\карта.bin|x";
  const std::string utf8 = Narrow(expected);
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t c : expected) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  EXPECT_EQ(DecodeManifestText(le), expected);
  EXPECT_EQ(DecodeManifestText(be), expected);
  EXPECT_EQ(DecodeManifestText("\xEF\xBB\xBF" + utf8), expected);
  EXPECT_EQ(DecodeManifestText(utf8), expected);      // no mark: the narrow code page (UTF-8)
  // One byte cannot hold a mark and is decoded as the replacement character U+FFFD.
  EXPECT_EQ(DecodeManifestText("\xFF"), u"\uFFFD");   // too short for a mark
  EXPECT_EQ(DecodeManifestText(le + "A"), expected);  // an odd last byte is dropped
}

// CR, LF and CRLF each end a line, and so does U+2028 (one break even right after CRLF); a final
// break adds no empty line, and text after a NUL is dropped.
TEST(ManifestTextTest, LineBreaks) {
  struct Case {
    WideString text;
    std::vector<WideString> lines;
  } cases[] = {
      {u"a\r\nb\r\n", {u"a", u"b"}},
      {u"a\rb\r", {u"a", u"b"}},
      {u"a\nb\n", {u"a", u"b"}},
      {u"a\nb", {u"a", u"b"}},
      {u"a\r\n\r\nb", {u"a", u"", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF then CR: two breaks
      {u"a\u2028b", {u"a", u"b"}},
      {u"a\r\n\u2028b", {u"a", u"b"}},
      {WideString(u"a\0b\nc", 5), {u"a"}},  // NUL ends the text
      {WideString(u"\0a", 2), {}},
      {u"", {}},
      {u"\r\n", {u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(SplitManifestLines(c.text), c.lines);
  }
}

// Leading spaces and one sign are allowed, but not trailing spaces or tabs; "$" and "0x" mark hex,
// which may fill all 32 bits and wrap ($FFFFFFFF is -1), while decimal must lie within the int32
// range.
TEST(NumberFieldTest, SignedConversion) {
  struct Case {
    std::u16string text;
    std::optional<int32_t> value;
  } cases[] = {
      {u"0", 0},
      {u"15", 15},
      {u"  7", 7},
      {u"+7", 7},
      {u"-1", -1},
      {u"$1F", 31},
      {u"$1f", 31},
      {u"0x1F", 31},
      {u"0X10", 16},
      {u"-$10", -16},
      {u"$FFFFFFFF", -1},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"007", 7},
      {u"", std::nullopt},
      {u" ", std::nullopt},
      {u"7 ", std::nullopt},
      {u"+", std::nullopt},
      {u"$", std::nullopt},
      {u"0x", std::nullopt},
      {u"+-1", std::nullopt},
      {u"1.5", std::nullopt},
      {u"2147483648", std::nullopt},
      {u"-2147483649", std::nullopt},
      {u"4294967295", std::nullopt},
      {u"$100000000", std::nullopt},
      {u"99999999999999999999999", std::nullopt},
      {u"$G", std::nullopt},
      {u"\t1", std::nullopt},
      {u"١", std::nullopt},  // an Arabic-Indic digit is no digit here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(ParseManifestNumber(c.text), c.value);
  }
}

// Runs of bars before a field are skipped; after "a", pos is 3, the bar that ended it, and past
// the end NextField returns an empty field and leaves pos at the line's size.
TEST(NextFieldTest, SkipsRunsOfBars) {
  const std::u16string line = u"||a|b||c|";
  size_t pos = 0;
  EXPECT_EQ(NextField(line, pos), u"a");
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(NextField(line, pos), u"b");
  EXPECT_EQ(NextField(line, pos), u"c");
  EXPECT_EQ(NextField(line, pos), u"");
  EXPECT_EQ(NextField(line, pos), u"");
  EXPECT_EQ(pos, line.size());
}

// Bars in front and doubled bars are skipped, and fields past the sixth are ignored; a line needs
// all six, and a trailing space in a number fails it.
TEST(ParseLineTest, TableOfLines) {
  const std::u16string fp = Widen(kFp);
  struct Case {
    std::u16string line;
    bool ok;
    std::u16string path;
    uint32_t size, downloadSize, version;
    int32_t packed;
  } cases[] = {
      {u"system\\zv.dll|" + fp + u"|3|15|7|1", true, u"system\\zv.dll", 3, 15, 7, 1},
      {u"|system\\zv.dll|" + fp + u"|3|15|7|1", true, u"system\\zv.dll", 3, 15, 7, 1},
      {u"||a.bin||" + fp + u"||3|15||7|1", true, u"a.bin", 3, 15, 7, 1},
      {u"a.bin|" + fp + u"|3|15|7|1|extra|more", true, u"a.bin", 3, 15, 7, 1},
      {u"a.bin|" + fp + u"|3|15|7", false, u"a.bin", 0, 0, 0, 0},
      {u"a.bin|" + fp + u"|3|15|7|1 ", false, u"a.bin", 0, 0, 0, 0},
      {u"a.bin|" + fp + u"|$1F|15|7|0", true, u"a.bin", 31, 15, 7, 0},
      {u"a.bin|" + fp + u"|-1|-1|-1|-1", true, u"a.bin", 4294967295u, 4294967295u, 4294967295u, -1},
      {u" a.bin |" + fp + u"|1|2|3|2", true, u" a.bin ", 1, 2, 3, 2},
      {u"   |" + fp + u"|1|2|3|1", true, u"   ", 1, 2, 3, 1},
      {u"   ", true, u"", 0, 0, 0, 0},
      {u"", true, u"", 0, 0, 0, 0},
      {u"   |" + fp + u"|1|x|3|1", false, u"   ", 0, 0, 0, 0},
      {u"|||||", false, u"", 0, 0, 0, 0},
      {u"a.bin|" + fp + u"|1|2|3|", false, u"a.bin", 0, 0, 0, 0},
      {u"Данные\\файл.txt|" + fp + u"|1|2|3|1", true, u"Данные\\файл.txt", 1, 2, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.line));
    tfile_descriptor d;
    ASSERT_EQ(d.ParseLine(c.line), c.ok);
    EXPECT_EQ(d.Path, c.path);
    // Nothing beyond the path is checked when a line failed or left the path empty.
    if (!c.ok || c.path.empty()) continue;
    EXPECT_EQ(d.Fingerprint, kFp);
    EXPECT_EQ(d.Size, c.size);
    EXPECT_EQ(d.DownloadSize, c.downloadSize);
    EXPECT_EQ(d.Version, c.version);
    EXPECT_EQ(d.Packed, c.packed);
  }
}

// Refused: paths starting with '/' or '\\', UNC paths, a letter before ':', and any ".." component
// under either separator.
TEST(ParseLineTest, PathsThatLeaveTheTargetFolderAreBad) {
  const std::u16string rest = u"|" + Widen(kFp) + u"|1|2|3|1";
  for (const std::u16string path :
       {u"/etc/passwd", u"\\etc\\passwd", u"\\\\server\\share\\x", u"//server/share",
        u"C:\\Windows\\x.dll", u"c:x", u"..", u"..\\x", u"../x", u"a\\..\\..\\x", u"a/../x",
        u"a\\..", u"data\\../..\\x"}) {
    SCOPED_TRACE(Narrow(path));
    tfile_descriptor d;
    EXPECT_FALSE(d.ParseLine(path + rest));
    EXPECT_FALSE(IsSafeRelativePath(path));
  }
  // Accepted: ".." inside a name, "..." and ".", components that only look like ".." because of a
  // space, and a digit before ':'.
  for (const std::u16string path :
       {u"a.bin", u"data\\a.bin", u"a..b", u"...", u".\\a", u"a\\.hidden", u" ..\\x", u"a\\.. \\b",
        u"1:x", u"TessaryII.exe"}) {
    SCOPED_TRACE(Narrow(path));
    tfile_descriptor d;
    EXPECT_TRUE(d.ParseLine(path + rest));
    EXPECT_TRUE(IsSafeRelativePath(path));
  }
}

TEST(ParseLineTest, HostileInputFailsCleanly) {
  tfile_descriptor d;
  // A million bars and then "x" give a single field, and four million digits give one as well, so
  // both lines lack fields.
  EXPECT_FALSE(d.ParseLine(std::u16string(1 << 20, u'|') + u"x"));
  EXPECT_FALSE(d.ParseLine(std::u16string(1 << 22, u'7')));
  std::u16string junk;
  for (int i = 0; i < 100000; ++i) junk.push_back(static_cast<char16_t>((i * 7919) & 0xFFFF));
  EXPECT_FALSE(d.ParseLine(junk));
  // A very long path is read whole.
  const std::u16string longPath(1 << 20, u'a');
  // A line with a path of a million characters still parses, and its path is kept without
  // truncation.
  ASSERT_TRUE(d.ParseLine(longPath + u"|" + Widen(kFp) + u"|1|2|3|1"));
  EXPECT_EQ(d.Path, longPath);
}

}  // namespace
}  // namespace rivu
