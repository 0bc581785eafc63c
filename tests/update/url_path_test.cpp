#include "update/url_path.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(EncodeUrlForTransfer, PathIsNormalisedAndEscaped) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"http://127.0.0.1:8080/zv\\live\\update.crc.zip",
       "http://127.0.0.1:8080/zv/live/update.crc.zip"},
      {u"http://h/zv\\live\\Data Files\\a b.zip", "http://h/zv/live/Data%20Files/a%20b.zip"},
      {u"http://h/Игра.zip", "http://h/%D0%98%D0%B3%D1%80%D0%B0.zip"},
      {u"http://h/100%#?.zip", "http://h/100%25%23%3F.zip"},
      {u"http://h", "http://h"},
      {u"http://user@h:1/a~b-c_d.e(f)", "http://user@h:1/a~b-c_d.e(f)"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUrlForTransfer(c.in), c.out);
}

}  // namespace
}  // namespace rivu
