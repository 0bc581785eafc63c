/*
 * Tests command-line parsing: ProgramCandidates lists each way the leading program name can be
 * read, SplitArguments cuts text into arguments by quoting and backslash rules, and the test
 * helper QuoteArgument must undo SplitArguments for any one argument.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include "support/quote_argument.h"

namespace rivu {
namespace {

using test::QuoteArgument;

// A leading quote gives exactly one reading, ending at the closing quote; rest keeps everything
// after it, leading blank included, and without a closing quote the whole remainder is the
// program.
TEST(ProgramCandidates, QuotedProgramIsOneReading) {
  auto c = ProgramCandidates(R"("C:\Program Files\app.exe" -x "a b")");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].program, R"(C:\Program Files\app.exe)");
  EXPECT_EQ(c[0].rest, R"( -x "a b")");
  auto open = ProgramCandidates(R"("/no closing quote)");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].program, "/no closing quote");
}

// Without a quote there is one reading ending before each run of blanks, plus the whole trimmed
// text; rest keeps the trailing blanks, and blank-only text gives no reading.
TEST(ProgramCandidates, UnquotedProgramIsTriedAtEachBlank) {
  auto c = ProgramCandidates("  C:\\Program Files\\sub dir\\program name  ");
  std::vector<std::string> programs;
  for (const auto& r : c) programs.push_back(r.program);
  EXPECT_EQ(programs, (std::vector<std::string>{"C:\\Program", "C:\\Program Files\\sub",
                                                "C:\\Program Files\\sub dir\\program",
                                                "C:\\Program Files\\sub dir\\program name"}));
  EXPECT_EQ(c[0].rest, " Files\\sub dir\\program name  ");
  EXPECT_TRUE(ProgramCandidates(" \t ").empty());
  ASSERT_EQ(ProgramCandidates("a").size(), 1u);
}

// Backslashes are literal unless a quote follows: 2n of them before a quote give n and the quote
// toggles quoting, 2n+1 give n and a literal quote; a doubled quote inside quotes gives one quote.
TEST(SplitArguments, FollowsTheMicrosoftRuntimeRules) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  } cases[] = {
      {R"(a b  c)", {"a", "b", "c"}},
      {"a\tb", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\"b)", {R"(a"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("a""b")", {R"(a"b)"}},
      {R"("C:\dir\\" x)", {R"(C:\dir\)", "x"}},
      {R"("unterminated arg)", {"unterminated arg"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitArguments(c.text), c.args) << c.text;
}

// Covers the empty string, embedded quotes, a trailing backslash and a tab, each of which must
// come back as exactly one identical argument.
TEST(QuoteArgument, SplitsBackToTheSameArgument) {
  const char* args[] = {"plain",    "", "a b", R"(q"uote)", R"(ends\)", R"(dir\ with\\ "x" \)",
                        "tab\there"};
  for (const char* a : args) {
    auto back = SplitArguments(QuoteArgument(a));
    ASSERT_EQ(back.size(), 1u) << a;
    EXPECT_EQ(back[0], a);
  }
}

}  // namespace
}  // namespace rivu
