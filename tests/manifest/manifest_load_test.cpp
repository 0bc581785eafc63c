// Loading the downloaded manifest: header test, decoding, deletions, entries, the launcher's
// lines and the highest version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lzma_fixture.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest.h"
#include "support/fingerprint_of_bytes.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::FingerprintOfBytes;
using test::LzmaAloneCompress;
using test::TempDir;

// The fingerprint field that Line puts in every line; tests compare each entry's Fingerprint
// against it.
constexpr char kFp[] = "PQR00000000000000000000000000003";
// Passed to every Load: lines whose file-name part matches this name go to LauncherLines instead
// of Entries.
constexpr char16_t kLauncher[] = u"TessaryII.exe";
// The exact LastError text expected when a line fails to parse or its path is refused.
constexpr char kBadLine[] = "Ошибка загрузки списка обновлений";

// Builds "path|fingerprint|size|download size|version|packed"; the default tail gives size 3,
// download size 15, version 7 and packed 1, so Line("a.bin") ends in "|3|15|7|1".
std::string Line(const std::string& path, const std::string& rest = "|3|15|7|1") {
  return path + "|" + kFp + rest;
}

// Turns UTF-8 into UTF-16 with a byte order mark in front, writing each code unit high byte first
// when bigEndian; for "A" that is FF FE 41 00 little-endian and FE FF 00 41 big-endian.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : Widen(utf8)) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

class ManifestLoadTest : public ::testing::Test {
 protected:
  // Where the compressed manifest is written; Txt is the sibling text file that Load is expected
  // to leave absent.
  fs::path Zip() const { return dir_.path() / "update.crc.zip"; }
  fs::path Txt() const { return dir_.path() / "update.crc.txt"; }

  // Writes `text` compressed as the downloaded manifest and loads it.
  bool LoadText(const std::string& text) { return LoadBytes(LzmaAloneCompress(text)); }
  // Writes the bytes as they are, so that header tests can feed streams that liblzma did not
  // produce.
  bool LoadBytes(const std::string& bytes) {
    dir_.Write("update.crc.zip", bytes);
    return manifest_.Load(Widen(Zip().string()), kLauncher);
  }
  // The keys come back in Entries' own iteration order, so comparisons against these vectors check
  // the order as well as the contents.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, d] : manifest_.Entries) keys.push_back(Narrow(key));
    return keys;
  }

  TempDir dir_;
  Tmetafile manifest_;
};

TEST_F(ManifestLoadTest, LoadsEntriesAndDeletesBothFiles) {
  // Download sizes 15 + 20 give the total of 35, and the highest of versions 7 and 9 is 9;
  // "Data\\a.bin" comes first because 'D' sorts before 's'.
  ASSERT_TRUE(LoadText("\xEF\xBB\xBF" + Line("system\\zv.dll") + "\r\n" +
                       Line("Data\\a.bin", "|10|20|9|0") + "\r\n"))
      << manifest_.LastError;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Data\\a.bin", "system\\zv.dll"}));
  const tfile_descriptor& d = manifest_.Entries.at(u"system\\zv.dll");
  EXPECT_EQ(d.Fingerprint, kFp);
  EXPECT_EQ(d.Size, 3u);
  EXPECT_EQ(d.DownloadSize, 15u);
  EXPECT_EQ(d.Version, 7u);
  EXPECT_EQ(d.Packed, 1);
  EXPECT_EQ(manifest_.TotalDownloadSize, 35.0);
  EXPECT_EQ(manifest_.LatestVersion, 9u);
  EXPECT_TRUE(manifest_.LauncherLines.empty());
  // A successful load removes both the compressed file and the text file.
  EXPECT_FALSE(fs::exists(Zip()));
  EXPECT_FALSE(fs::exists(Txt()));
}

TEST_F(ManifestLoadTest, HeaderCases) {
  const std::string good = LzmaAloneCompress(Line("a.bin") + "\r\n");
  std::string otherOffset4 = good;
  otherOffset4[4] = '\x01';  // a 24 MiB dictionary: not part of the test, still decodes
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    bool zipStays;
    std::string error;  // "" when any
  } cases[] = {
      {"four right bytes", std::string("\x5D\x00\x00\x80", 4), false, true, ""},
      {"five bytes, decoder refuses", std::string("\x5D\x00\x00\x80\x00", 5), false, true,
       "Can't read stream size"},
      {"wrong first byte", "\x5E" + good.substr(1), false, true, "Error in zip file"},
      {"wrong fourth byte", good.substr(0, 3) + '\x00' + good.substr(4), false, true,
       "Error in zip file"},
      {"any offset 4", otherOffset4, true, false, ""},
      {"corrupt data", good.substr(0, 13) + std::string(64, '\x55'), false, true, ""},
  };
  // Each case starts with a stale text file and a fresh Tmetafile, so nothing carries over from
  // the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("update.crc.txt", "left from before");
    Tmetafile manifest;
    dir_.Write("update.crc.zip", c.bytes);
    EXPECT_EQ(manifest.Load(Widen(Zip().string()), kLauncher), c.loads) << manifest.LastError;
    // An empty expected error means that any message is accepted.
    if (!c.error.empty()) {
      EXPECT_EQ(manifest.LastError, c.error);
    }
    EXPECT_EQ(fs::exists(Zip()), c.zipStays);
    // The short file leaves everything as it was; every other way out removes the text.
    EXPECT_EQ(fs::exists(Txt()), c.bytes.size() < 5);
    fs::remove(Zip());
  }
}

// With no compressed file, Load fails and still removes the stale text file; a folder given as the
// path also fails.
TEST_F(ManifestLoadTest, MissingFileFailsAndRemovesAStaleText) {
  dir_.Write("update.crc.txt", "stale");
  EXPECT_FALSE(manifest_.Load(Widen(Zip().string()), kLauncher));
  EXPECT_FALSE(fs::exists(Txt()));
  EXPECT_FALSE(manifest_.Load(Widen(dir_.str()), kLauncher));  // a folder is no manifest
}

TEST_F(ManifestLoadTest, BadLineFailsAfterTheZipIsGone) {
  // The second line has only five fields, so it is bad; a.bin is already in, and c.bin is never
  // read, so its version 6 does not count.
  EXPECT_FALSE(LoadText(Line("a.bin", "|1|5|4|1") + "\r\n" + Line("b.bin", "|1|5|4") + "\r\n" +
                        Line("c.bin", "|1|5|6|1") + "\r\n"));
  EXPECT_EQ(manifest_.LastError, kBadLine);
  EXPECT_FALSE(fs::exists(Zip()));
  EXPECT_FALSE(fs::exists(Txt()));
  // What the lines before the bad one put in stays.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"a.bin"}));
  // Only a.bin's download size of 5 counts.
  EXPECT_EQ(manifest_.TotalDownloadSize, 5.0);
  EXPECT_EQ(manifest_.LatestVersion, 4u);
}

TEST_F(ManifestLoadTest, MarksAndLineEndingsGiveTheSameEntries) {
  const std::string lines[] = {Line("Данные\\карта.bin"), Line("system\\Звук.ogg", "|1|2|3|1"),
                               Line("a.bin", "|4|5|6|0")};
  auto join = [&](const std::string& brk) {
    return lines[0] + brk + lines[1] + brk + lines[2] + brk;
  };
  // The same three lines under a UTF-8 mark, under UTF-16 marks of both byte orders, with no mark,
  // and with LF-only or CR-only breaks.
  const std::string texts[] = {
      "\xEF\xBB\xBF" + join("\r\n"),
      Utf16(join("\r\n"), false),
      Utf16(join("\r\n"), true),
      join("\r\n"),  // no mark: UTF-8 here
      join("\n"),
      join("\r"),
  };
  // ASCII "a.bin" and "system..." sort before the Cyrillic key because its code units lie above
  // ASCII.
  std::vector<std::string> expected = {"a.bin", "system\\Звук.ogg", "Данные\\карта.bin"};
  for (const auto& text : texts) {
    Tmetafile manifest;
    dir_.Write("update.crc.zip", LzmaAloneCompress(text));
    ASSERT_TRUE(manifest.Load(Widen(Zip().string()), kLauncher)) << manifest.LastError;
    std::vector<std::string> keys;
    for (const auto& [key, d] : manifest.Entries) keys.push_back(Narrow(key));
    EXPECT_EQ(keys, expected);
    // 15 + 2 + 5 from the three lines' download sizes.
    EXPECT_EQ(manifest.TotalDownloadSize, 22.0);
  }
}

// Keys sort by UTF-16 code units, not by case-folded or locale order: upper-case ASCII comes
// before lower-case, '.' before '\\', a prefix before its extensions, 'Я' before 'я', and the
// last, three-byte UTF-8 path after the Cyrillic ones.
TEST_F(ManifestLoadTest, KeyOrderIsUtf16CodeUnitOrder) {
  std::string text;
  for (const char* path : {"system\\zv.dll", "system\\zv", "system\\Zv.ini", "system.ini",
                           "TessaryII.dat", "Data\\a.bin", "Яблоко", "ящик", "\xEF\xBC\xA1"}) {
    text += Line(path) + "\r\n";
  }
  ASSERT_TRUE(LoadText(text)) << manifest_.LastError;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"Data\\a.bin", "TessaryII.dat", "system.ini",
                                              "system\\Zv.ini", "system\\zv", "system\\zv.dll",
                                              "Яблоко", "ящик", "\xEF\xBC\xA1"}));
}

TEST_F(ManifestLoadTest, DuplicatesBlanksAndCase) {
  // Keys are case-sensitive, a leading space is kept, empty lines are skipped, and a later line
  // with the same path replaces the earlier one even at a lower version.
  ASSERT_TRUE(LoadText(Line("a.bin", "|1|10|3|1") + "\r\n" +   //
                       Line("A.BIN", "|1|20|4|1") + "\r\n" +   //
                       "\r\n" +                                //
                       Line("   ", "|1|1000|99|1") + "\r\n" +  // blank path: contributes nothing
                       Line(" a.bin", "|1|40|5|1") + "\r\n" +  //
                       Line("a.bin", "|2|30|2|0") + "\r\n"))
      << manifest_.LastError;
  // The blank path "   " gets no entry, and its 1000 and 99 are left out of both totals.
  EXPECT_EQ(Keys(), (std::vector<std::string>{" a.bin", "A.BIN", "a.bin"}));
  const tfile_descriptor& later = manifest_.Entries.at(u"a.bin");
  EXPECT_EQ(later.Size, 2u);
  EXPECT_EQ(later.Version, 2u);
  EXPECT_EQ(later.Packed, 0);
  EXPECT_EQ(manifest_.TotalDownloadSize, 100.0);  // both a.bin lines count
  // The highest of versions 3, 4, 5 and 2; the blank line's 99 does not count.
  EXPECT_EQ(manifest_.LatestVersion, 5u);
}

TEST_F(ManifestLoadTest, UnsignedNumbersAndTheHighestVersion) {
  ASSERT_TRUE(LoadText(Line("a.bin", "|1|2|7|1") + "\r\n" + Line("b.bin", "|1|2|3|1") + "\r\n"))
      << manifest_.LastError;
  EXPECT_EQ(manifest_.LatestVersion, 7u);

  Tmetafile manifest;
  // "-1" is read as 4294967295 in the unsigned fields, "$1F" as 31 and "0x20" as 32; the last line
  // has no break and is still read.
  dir_.Write("update.crc.zip", LzmaAloneCompress(Line("b.bin", "|-1|-1|-1|1") + "\r\n" +
                                                 Line("c.bin", "|$1F|$1F|0x20|1")));
  ASSERT_TRUE(manifest.Load(Widen(Zip().string()), kLauncher)) << manifest.LastError;
  EXPECT_EQ(manifest.LatestVersion, 4294967295u);
  // The total is summed as a double, so 4294967295 + 31 does not wrap around at 32 bits.
  EXPECT_EQ(manifest.TotalDownloadSize, 4294967295.0 + 31.0);
  EXPECT_EQ(manifest.Entries.at(u"c.bin").Version, 32u);
}

TEST_F(ManifestLoadTest, EmptyManifest) {
  // Empty text loads without error and leaves both totals at zero.
  ASSERT_TRUE(LoadText("")) << manifest_.LastError;
  EXPECT_TRUE(manifest_.Entries.empty());
  EXPECT_EQ(manifest_.TotalDownloadSize, 0.0);
  EXPECT_EQ(manifest_.LatestVersion, 0u);
}

// The launcher's lines (its file-name part is the launcher's name, ASCII case ignored, below
// any folder) are set aside for the engine, which decides what to do with them; they count
// in the sizes and the highest version like any line. Nothing of the running program or of
// the current directory is looked at here.
TEST_F(ManifestLoadTest, LauncherLinesAreSetAsideInManifestOrder) {
  // A launcher file in the current directory, with the current directory switched to it, checks
  // that Load never looks there.
  dir_.Write("TessaryII.exe", "the current directory is never looked at");
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  const bool loaded =
      LoadText("bin\\tessaryii.EXE|" + std::string(kFp) + "|19|30|8|1\r\n" +
               Line("a.bin", "|1|10|3|1") + "\r\n" + "TessaryII.exe|" + FingerprintOfBytes("x") +
               "|1|1|2|0\r\n" + Line("TessaryII.exe.cfg", "|1|1|1|1") + "\r\n");
  // The directory is restored before the first ASSERT, so a failing check cannot leave later tests
  // in the temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(loaded) << manifest_.LastError;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"TessaryII.exe.cfg", "a.bin"}));
  ASSERT_EQ(manifest_.LauncherLines.size(), 2u);
  EXPECT_EQ(manifest_.LauncherLines[0].Path, u"bin\\tessaryii.EXE");
  EXPECT_EQ(manifest_.LauncherLines[1].Path, u"TessaryII.exe");
  EXPECT_EQ(manifest_.LatestVersion, 8u);  // the launcher's line raises it
  // 30 + 10 + 1 + 1: the launcher's lines count in the total as well.
  EXPECT_EQ(manifest_.TotalDownloadSize, 42.0);
}

TEST_F(ManifestLoadTest, AFailedLoadSetsNoLauncherLinesAside) {
  // A zero first byte fails the header check before any line is parsed.
  EXPECT_FALSE(LoadBytes(std::string("\x00\x00\x00\x80\x00", 5)));
  EXPECT_TRUE(manifest_.LauncherLines.empty());
}

TEST_F(ManifestLoadTest, LoadPackedReadsFromMemoryWithTheSameRules) {
  Tmetafile manifest;
  // LoadPacked takes the compressed bytes from memory instead of a file.
  ASSERT_TRUE(manifest.LoadPacked(LzmaAloneCompress(Line("a.bin") + "\r\n"), kLauncher))
      << manifest.LastError;
  EXPECT_EQ(manifest.Entries.count(u"a.bin"), 1u);
  EXPECT_FALSE(manifest.LoadPacked(std::string("\x5E\x00\x00\x80\x00", 5), kLauncher));
  EXPECT_EQ(manifest.LastError, "Error in zip file");
  // A run of bars compresses small but decodes past kMaxManifestTextBytes, so the refusal comes
  // from the text size and not the input size.
  EXPECT_FALSE(manifest.LoadPacked(LzmaAloneCompress(std::string(kMaxManifestTextBytes + 1, '|')),
                                   kLauncher));
  EXPECT_NE(manifest.LastError.find("too large"), std::string::npos) << manifest.LastError;
}

TEST_F(ManifestLoadTest, UnsafePathsFailTheLoad) {
  // Each path follows a good line, and each one makes the whole load fail with kBadLine.
  for (const char* path : {"..\\..\\home\\evil", "/etc/cron.d/x", "C:\\Windows\\x.dll",
                           "\\\\server\\share\\x", "data\\..\\..\\x", "a/../../x"}) {
    SCOPED_TRACE(path);
    Tmetafile manifest;
    dir_.Write("update.crc.zip", LzmaAloneCompress(Line("ok.bin") + "\r\n" + Line(path) + "\r\n"));
    EXPECT_FALSE(manifest.Load(Widen(Zip().string()), kLauncher));
    EXPECT_EQ(manifest.LastError, kBadLine);
  }
}

TEST_F(ManifestLoadTest, HostileInputFailsCleanly) {
  std::string junk;
  // Setting the low bit makes every byte nonzero, so no NUL ends the text early.
  for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>(((i * 2654435761u) >> 13) | 1));
  EXPECT_FALSE(LoadText(junk));                                        // binary junk as text
  EXPECT_FALSE(LoadBytes(std::string("\x5D\x00\x00\x80", 4) + junk));  // junk as LZMA data
  // One huge line without a break: read, parsed, refused.
  EXPECT_FALSE(LoadText(std::string(8 << 20, 'a')));
  EXPECT_EQ(manifest_.LastError, kBadLine);
  // Text beyond the size limit is refused before it is read.
  EXPECT_FALSE(LoadText(std::string(kMaxManifestTextBytes + 1, '|')));
  EXPECT_NE(manifest_.LastError.find("too large"), std::string::npos) << manifest_.LastError;
  // A refusal for size keeps the compressed file but still removes the text file.
  EXPECT_TRUE(fs::exists(Zip()));
  EXPECT_FALSE(fs::exists(Txt()));
}

TEST(ChangeFileExtTest, Cases) {
  // Only the extension of the file-name part is replaced; a dot in a folder name such as "a.b" is
  // not an extension, so ".txt" is appended.
  EXPECT_EQ(ChangeFileExt(u"dir\\update.crc.zip", u".txt"), u"dir\\update.crc.txt");
  EXPECT_EQ(ChangeFileExt(u"/a.b/update", u".txt"), u"/a.b/update.txt");
  EXPECT_EQ(ChangeFileExt(u"a.b\\c", u".txt"), u"a.b\\c.txt");
}

}  // namespace
}  // namespace rivu
