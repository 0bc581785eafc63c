/*
 * Checks WideToCodePage against a table: 0 and 1 give the same bytes as 65001, a character the
 * code page lacks becomes "?", an unknown code page gives an empty string, and conversion stops at
 * the first NUL.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(WideToCodePage, ConvertsLikeWindows) {
  struct Case {
    std::u16string text;
    uint16_t cp;
    std::string bytes;
  } cases[] = {
      {u"Игра", 65001, "Игра"},
      {u"Игра", 0, "Игра"},
      {u"Игра", 1, "Игра"},
      {u"Игра", 1251, "\xC8\xE3\xF0\xE0"},
      {u"Игра", 866, "\x88\xA3\xE0\xA0"},
      {u"Ж€", 1252, "?\x80"},  // Cyrillic does not exist in 1252: "?"
      {u"abc", 4242, ""},      // unknown code page
      {u"", 65001, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WideToCodePage(c.text, c.cp), c.bytes) << "code page " << c.cp;
}

TEST(WideToCodePage, ResultEndsBeforeNul) {
  std::u16string text(u"ab\0cd", 5);
  EXPECT_EQ(WideToCodePage(text, 65001), "ab");
  EXPECT_EQ(WideToCodePage(text, 1251), "ab");
  EXPECT_EQ(WideToCodePage(text, 866), "ab");
  // A NUL as the first character gives an empty string.
  EXPECT_EQ(WideToCodePage(std::u16string(u"\0x", 2), 65001), "");
}

}  // namespace
}  // namespace rivu
