/*
 * Tests the pure rules behind the news pane: whether a page's text counts as a news page, how the
 * address and its variant path are built, where the host comes from and how the "zuzare" setting
 * is read. Recognition needs "rivu" in lower case, and an upper-case "DIV" counts only where it
 * starts within the first 50 bytes. The settings fixture restores the global settings after each
 * test, because a test may reassign SettingsKeyPath.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/news/news_address.h"
#include "app/news/news_recognition.h"
#include "app/news/news_settings.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "app/state/launcher_settings.h"

namespace rivu {
namespace {

using test::ScopedEnv;

// Concatenates n copies of s; n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(NewsRecognition, Cases) {
  struct Case {
    std::string body;
    bool recognised;
  };
  // "rivu" plus these 45 bytes fills 49 bytes, so whatever follows starts at byte 50.
  const std::string x45(45, 'x');
  const Case cases[] = {
      {"<p>Новости rivu</p>", true},
      {"rivu", true},
      {"<p>RIVU</p>", false},
      {"<p>Rivu</p>", false},
      {"", false},
      {"<p>news</p>", false},
      {"rivu" + x45 + "DIV", true},              // "DIV" at 50
      {"rivu" + x45 + "xDIV", false},            // "DIV" at 51
      {"DIV rivu", true},                        // "DIV" at 1
      {"rivu" + x45 + "x<div>div</div>", true},  // tags in lower case never match
      // Positions count bytes of the UTF-8 text: 4 + 23 * 2 = 50 bytes before "DIV" (51st),
      // though only 27 characters.
      {"rivu" + Repeat("ж", 23) + "DIV", false},
  };
  // The body is printed with a failure so the failing case can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(IsNewsPageRecognised(c.body), c.recognised) << c.body;
}

// Only the exact string "1" appends "/zuzare/"; leading zeros, blanks on either side, other
// true-looking words and the empty string all give the bare host.
TEST(NewsAddress, VariantOnlyForExactlyOne) {
  EXPECT_EQ(NewsAddress(u"news.host", u"1"), u"news.host/zuzare/");
  for (const char16_t* other : {u"", u"01", u" 1", u"1 ", u"2", u"true", u"l"})
    EXPECT_EQ(NewsAddress(u"news.host", other), u"news.host") << Narrow(other);
}

TEST(NewsAddress, DefaultSchemeIsHttp) {
  struct Case {
    const char16_t* address;
    const char16_t* url;
  };
  const Case cases[] = {
      {u"127.0.0.1:8080", u"http://127.0.0.1:8080"},
      {u"127.0.0.1:8080/zuzare/", u"http://127.0.0.1:8080/zuzare/"},
      {u"localhost:80", u"http://localhost:80"},
      {u"news.tessary2.ru", u"http://news.tessary2.ru"},
      {u"http://a.ru/zuzare/", u"http://a.ru/zuzare/"},
      {u"https://a.ru", u"https://a.ru"},
      {u"a.ru/x?u=http://b", u"http://a.ru/x?u=http://b"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultScheme(c.address), c.url);
}

// An unset and an empty variable both fall back to the default; any other value is used as it
// stands.
TEST(NewsHost, EnvironmentOverridesTheDefault) {
  {
    ScopedEnv env(kNewsHostVariable, std::nullopt);
    EXPECT_EQ(NewsHost(), kDefaultNewsHost);
  }
  {
    ScopedEnv env(kNewsHostVariable, "");
    EXPECT_EQ(NewsHost(), kDefaultNewsHost);
  }
  {
    ScopedEnv env(kNewsHostVariable, "127.0.0.1:4321");
    EXPECT_EQ(NewsHost(), u"127.0.0.1:4321");
  }
}

// Each test gets a registry file of its own in a temporary folder.
class NewsSettings : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaultSettings(); }
  void TearDown() override { ResetSettings(); }

  test::TempDir dir_;
  TRegistry settings_{(dir_.path() / "user.reg").string()};
};

// The value comes back as stored, leading blank included, with no trimming; an absent value gives
// an empty string.
TEST_F(NewsSettings, ReadsTheStringAndCreatesTheKey) {
  EXPECT_EQ(ReadZuzare(&settings_), u"");
  // The key was created, so the value can be written to it.
  settings_.WriteString(u"zuzare", u" 1");
  settings_.CloseKey();
  EXPECT_EQ(ReadZuzare(&settings_), u" 1");
}

// A value of another type is an error, not an empty string.
TEST_F(NewsSettings, OtherTypeThrows) {
  ASSERT_TRUE(settings_.OpenKey(SettingsKeyPath, true));
  settings_.WriteInteger(u"zuzare", 1);
  EXPECT_THROW(ReadZuzare(&settings_), Error);
}

// A null accessor and a key path that cannot be opened both give an empty string rather than
// throwing.
TEST_F(NewsSettings, NoAccessorOrKeyNotOpenableGivesEmpty) {
  EXPECT_EQ(ReadZuzare(nullptr), u"");
  SettingsKeyPath = u"\\Software\\\\Broken";  // an empty part cannot be opened
  EXPECT_EQ(ReadZuzare(&settings_), u"");
}

}  // namespace
}  // namespace rivu
