// Writing manifest text, and reading it back.
#include "manifest/manifest_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzma_fixture.h"
#include "manifest/manifest.h"
#include "platform/error.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

constexpr char kFp[] = "PQR00000000000000000000000000003";

// A descriptor with the shared fingerprint; packed is 1 unless given.
tfile_descriptor Entry(std::u16string path, uint32_t size, uint32_t downloadSize, uint32_t version,
                       int32_t packed = 1) {
  tfile_descriptor d;
  d.Path = std::move(path);
  d.Fingerprint = kFp;
  d.Size = size;
  d.DownloadSize = downloadSize;
  d.Version = version;
  d.Packed = packed;
  return d;
}

ManifestEntries Sample() {
  ManifestEntries entries;
  // " lead.bin" holds values above the int32 maximum so the layout test can show how they are
  // printed; entries are keyed by path.
  for (auto d : {Entry(u"system\\zv.dll", 3, 15, 7), Entry(u"Данные\\карта.bin", 1, 2, 3, 0),
                 Entry(u" lead.bin", 2147483648u, 4294967295u, 4000000000u),
                 Entry(u"TessaryII.exe", 0, 0, 1)}) {
    entries.insert_or_assign(d.Path, d);
  }
  return entries;
}

// Walks both maps side by side, so key order must match as well as the fields.
void ExpectSame(const ManifestEntries& a, const ManifestEntries& b) {
  ASSERT_EQ(a.size(), b.size());
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.Path, ib->second.Path);
    EXPECT_EQ(ia->second.Fingerprint, ib->second.Fingerprint);
    EXPECT_EQ(ia->second.Size, ib->second.Size);
    EXPECT_EQ(ia->second.DownloadSize, ib->second.DownloadSize);
    EXPECT_EQ(ia->second.Version, ib->second.Version);
    EXPECT_EQ(ia->second.Packed, ib->second.Packed);
  }
}

TEST(ManifestWriterTest, TextLayout) {
  // A UTF-8 mark, then CRLF lines in map order with the unsigned fields printed as signed 32-bit
  // numbers: 2147483648 becomes -2147483648, 4294967295 becomes -1, and 4000000000 becomes
  // 4000000000 - 4294967296 = -294967296.
  const std::string text = FormatManifestText(Sample());
  EXPECT_EQ(text,
            "\xEF\xBB\xBF"
            " lead.bin|" +
                std::string(kFp) +
                "|-2147483648|-1|-294967296|1\r\n"
                "TessaryII.exe|" +
                std::string(kFp) +
                "|0|0|1|1\r\n"
                "system\\zv.dll|" +
                std::string(kFp) +
                "|3|15|7|1\r\n"
                "Данные\\карта.bin|" +
                std::string(kFp) + "|1|2|3|0\r\n");
}

TEST(ManifestWriterTest, RoundTripThroughTextAndThroughLoad) {
  const ManifestEntries entries = Sample();
  const std::string text = FormatManifestText(entries);
  ExpectSame(ParseManifestText(text), entries);

  test::TempDir dir;
  const auto zip = dir.Write("update.crc.zip", test::LzmaAloneCompress(text));
  Tmetafile manifest;
  // A launcher name other than "TessaryII.exe" keeps that entry in Entries, so all four entries
  // come back.
  ASSERT_TRUE(manifest.Load(Widen(zip.string()), u"another.exe")) << manifest.LastError;
  ExpectSame(manifest.Entries, entries);
  EXPECT_EQ(manifest.LatestVersion, 4000000000u);
}

TEST(ManifestWriterTest, RefusesWhatCannotBeReadBack) {
  // Each path would read back differently or be refused: empty, blank, holding a bar, a line
  // break, a NUL or U+2028, or leaving the folder.
  for (const std::u16string& path :
       std::vector<std::u16string>{u"", u"   ", u"a|b", u"a\r\nb", u"..\\x", u"/abs", u"C:x",
                                   std::u16string(u"a\0b", 3), u"a\u2028b"}) {
    SCOPED_TRACE(Narrow(path));
    EXPECT_THROW(FormatManifestLine(Entry(path, 1, 1, 1)), Error);
  }
  tfile_descriptor noFingerprint = Entry(u"a.bin", 1, 1, 1);
  noFingerprint.Fingerprint.clear();
  // An empty fingerprint is refused as well.
  EXPECT_THROW(FormatManifestLine(noFingerprint), Error);
}

TEST(ManifestWriterTest, ParseNamesTheBadLine) {
  try {
    // The second line has only five fields, and the error counts lines from 1.
    ParseManifestText("a|" + std::string(kFp) + "|1|1|1|1\r\nb|x|1|1|1\r\n");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace rivu
