/*
 * Tests the text helpers: conversion between UTF-8 and UTF-16 with replacement of bad input,
 * trimming, case change of ASCII letters only, one-based Pos, splitting a path at either separator
 * or a drive colon, and ToNativePath.
 */
#include "platform/text.h"
#include "platform/native_path.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(Text, WidenAndNarrowRoundTripCyrillicAndAstral) {
  // The first letter is a Latin C and the second is Cyrillic; the four-byte sequence needs two
  // UTF-16 units, and Narrow must rebuild the same bytes.
  std::string utf8 = "Cистема \xF0\x9F\x98\x80 игра";
  WideString wide = Widen(utf8);
  EXPECT_EQ(wide[0], u'C');
  EXPECT_EQ(wide[1], u'\u0438');
  EXPECT_EQ(Narrow(wide), utf8);
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(Widen("a\xFF"
                  "b"),
            u"a\uFFFDb");
  // Each invalid byte gives its own U+FFFD.
  EXPECT_EQ(Widen("\xC0\xAF"), u"\uFFFD\uFFFD");   // overlong "/"
  EXPECT_EQ(Widen("\xE0\x80"), u"\uFFFD\uFFFD");   // truncated
  EXPECT_EQ(Narrow(u"\xD800x"), "\xEF\xBF\xBDx");  // unpaired surrogate
}

TEST(Text, TrimRemovesCodesUpToBlank) {
  // Every code up to and including the blank is trimmed, so tab, 0x01, CR and LF all go.
  EXPECT_EQ(Trim(std::string_view(" \t\x01 abc \r\n")), "abc");
  // U+00A0 lies above the blank, so it stays even at the ends.
  EXPECT_EQ(Trim(std::u16string_view(u"\x1F\u00A0x\u00A0 ")), u"\u00A0x\u00A0");
  EXPECT_EQ(TrimLeft(std::string_view("  a ")), "a ");
  EXPECT_EQ(TrimRight(std::string_view("  a ")), "  a");
}

TEST(Text, CaseChangesAsciiLettersOnly) {
  // Cyrillic letters are left as they are in both directions.
  EXPECT_EQ(LowerAscii(std::string_view("ABC Ёж _$%")), "abc Ёж _$%");
  EXPECT_EQ(UpperAscii(std::u16string_view(u"abcж")), u"ABCж");
}

TEST(Text, PosIsOneBasedAndZeroWhenAbsent) {
  // "c" is the third character, so Pos returns 3; 0 is kept for "not found".
  EXPECT_EQ(Pos(std::string_view("c"), std::string_view("abc")), 3u);
  EXPECT_EQ(Pos(std::string_view("x"), std::string_view("abc")), 0u);
  // An empty needle counts as absent.
  EXPECT_EQ(Pos(std::string_view(""), std::string_view("abc")), 0u);
  EXPECT_EQ(Pos(std::u16string_view(u"и"), std::u16string_view(u"Cистема")), 2u);
}

TEST(Text, FileNameAndPathParts) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* dir;
  } cases[] = {
      {u"C:\\Games\\zv.exe", u"zv.exe", u"C:\\Games\\"},
      {u"/home/ann/TessaryII.exe", u"TessaryII.exe", u"/home/ann/"},
      {u"system\\zv.bin", u"zv.bin", u"system\\"},
      {u"C:zv.exe", u"zv.exe", u"C:"},
      {u"plain", u"plain", u""},
      {u"dir/", u"", u"dir/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(std::u16string_view(c.path)), c.name) << Narrow(c.path);
    EXPECT_EQ(ExtractFilePath(std::u16string_view(c.path)), c.dir) << Narrow(c.path);
  }
}

TEST(NativePath, BackslashesBecomeSlashes) {
  EXPECT_EQ(ToNativePath(std::u16string_view(u"/tmp/game\\system\\Игра.bin")),
            "/tmp/game/system/Игра.bin");
}

}  // namespace
}  // namespace rivu
