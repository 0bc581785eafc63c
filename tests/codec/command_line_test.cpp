/*
 * Checks the front-end's argument parser, TCommandLine, on its own. It covers the field values
 * before any parse, which argument lists ParseArguments accepts, and which command and file names
 * it picks from them. It also covers how ParseSwitch maps switch text onto fields, and the strict
 * number reader ParseInt32. Every case builds a fresh TCommandLine, so a field set by one parse
 * never carries into the next.
 */
#include "codec/command_line.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, DefaultsBeforeParsing) {
  TCommandLine cl;
  // Command stays -1 until a command word is read; the tables below give 0 for e, 1 for d and 2
  // for b.
  EXPECT_EQ(cl.Command, -1);
  EXPECT_EQ(cl.BenchmarkPasses, 10);
  // 1 << 23 is 8388608 bytes; DictionarySizeSet records whether a -d switch replaced it.
  EXPECT_EQ(cl.DictionarySize, 1 << 23);
  EXPECT_FALSE(cl.DictionarySizeSet);
  EXPECT_EQ(cl.LiteralContextBits, 3);
  EXPECT_EQ(cl.LiteralPosBits, 0);
  EXPECT_EQ(cl.PosStateBits, 2);
  EXPECT_EQ(cl.FastBytes, 128);
  EXPECT_FALSE(cl.FastBytesSet);
  EXPECT_FALSE(cl.EndMarker);
  EXPECT_EQ(cl.Algorithm, 2);
  EXPECT_EQ(cl.MatchFinder, 1);
}

// The command letter may be upper or lower case, and switches may sit anywhere among the
// positional words. After "--" every word is positional, even one starting with a dash. File names
// that are not given stay empty.
TEST(CommandLineTest, CommandWordsAnyCaseAndPositionals) {
  struct Case {
    Args args;
    int32_t command;
    std::string input, output;
  };
  const Case cases[] = {
      {{"d", "in.zip", "out"}, 1, "in.zip", "out"},
      {{"D", "in.zip", "out"}, 1, "in.zip", "out"},
      {{"e", "a", "b"}, 0, "a", "b"},
      {{"E", "a"}, 0, "a", ""},
      {{"b"}, 2, "", ""},
      {{"B"}, 2, "", ""},
      {{"d", "--", "-in", "-out"}, 1, "-in", "-out"},
      {{"--", "d", "x", "y"}, 1, "x", "y"},
      {{"-eos", "d", "-lc2", "x", "-pb1", "y"}, 1, "x", "y"},
      {{}, -1, "", ""},
      {{"-eos"}, -1, "", ""},
  };
  for (const Case& c : cases) {
    TCommandLine cl;
    // ASSERT stops at the first case that fails to parse, and the printed list names that case.
    ASSERT_TRUE(cl.ParseArguments(c.args)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.Command, c.command) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.InputFile, c.input);
    EXPECT_EQ(cl.OutputFile, c.output);
  }
}

// Rejected lists include empty words, an empty file name, a fourth positional word, an unknown or
// doubled command letter, a bare or unknown switch, a switch number that is missing, malformed or
// overflowing, an unknown match finder, and a benchmark pass count that is zero, negative or not a
// number. In the last two cases a second "--" or a word after it becomes a fourth positional.
TEST(CommandLineTest, ArgumentsThatDoNotParse) {
  const Args cases[] = {
      {""},
      {"d", "", "out"},
      {"d", "in", ""},
      {"d", "in", "out", "fourth"},
      {"x", "in", "out"},
      {"dd", "in", "out"},
      {"-", "d", "in", "out"},
      {"-q", "d", "in", "out"},
      {"-d", "d", "in", "out"},
      {"-dx", "d", "in", "out"},
      {"-fb", "e", "in", "out"},
      {"-fb12x", "e", "in", "out"},
      {"-lc99999999999", "e", "in", "out"},
      {"-mfhc4", "e", "in", "out"},
      {"-mf", "e", "in", "out"},
      {"b", "0"},
      {"b", "-3"},
      {"b", "many"},
      {"d", "a", "b", "--", "c"},
      {"d", "--", "a", "b", "--"},
  };
  for (const Args& args : cases) {
    TCommandLine cl;
    EXPECT_FALSE(cl.ParseArguments(args)) << ::testing::PrintToString(args);
  }
}

// For b the second word is the pass count, not an input file, so the third word becomes OutputFile
// and InputFile stays empty.
TEST(CommandLineTest, BenchmarkPassesAndOutput) {
  TCommandLine cl;
  ASSERT_TRUE(cl.ParseArguments({"b", "3", "table"}));
  EXPECT_EQ(cl.BenchmarkPasses, 3);
  EXPECT_EQ(cl.InputFile, "");
  EXPECT_EQ(cl.OutputFile, "table");
}

// Switch names match in any case. -eosXYZ still sets EndMarker because only its start has to read
// eos, as the "eosx" case below also shows.
TEST(CommandLineTest, SwitchesSetTheirFields) {
  TCommandLine cl;
  ASSERT_TRUE(cl.ParseArguments(
      {"-A0", "-d16", "-FB273", "-lc1", "-lp2", "-pb4", "-eosXYZ", "-MFbt2", "e", "in", "out"}));
  EXPECT_EQ(cl.Algorithm, 0);
  EXPECT_EQ(cl.DictionarySize, 1 << 16);
  EXPECT_TRUE(cl.DictionarySizeSet);
  EXPECT_EQ(cl.FastBytes, 273);
  EXPECT_TRUE(cl.FastBytesSet);
  EXPECT_EQ(cl.LiteralContextBits, 1);
  EXPECT_EQ(cl.LiteralPosBits, 2);
  EXPECT_EQ(cl.PosStateBits, 4);
  EXPECT_TRUE(cl.EndMarker);
  EXPECT_EQ(cl.MatchFinder, 0);
}

// ParseSwitch takes the switch text without its dash and only reports whether it recognised it.
// "a-1" counts as recognised even though the encoder later refuses mode -1.
TEST(CommandLineTest, ParseSwitchTable) {
  struct Case {
    std::string sw;
    bool recognised;
  };
  const Case cases[] = {
      {"a1", true},    {"a-1", true},   {"a", false},     {"d0", true},     {"d", false},
      {"fb5", true},   {"f5", false},   {"lc0", true},    {"l0", false},    {"lp4", true},
      {"pb0", true},   {"p0", false},   {"eos", true},    {"eosx", true},   {"eo", false},
      {"mfbt2", true}, {"mfbt4", true}, {"mfbt4b", true}, {"mfbt3", false}, {"x", false},
      {"e", false},    {"m", false},
  };
  for (const Case& c : cases) {
    TCommandLine cl;
    EXPECT_EQ(cl.ParseSwitch(c.sw), c.recognised) << c.sw;
  }
  TCommandLine cl;
  ASSERT_TRUE(cl.ParseSwitch("mfbt4b"));
  // bt4b maps to 2; the earlier test shows bt2 giving 0, and the default is 1.
  EXPECT_EQ(cl.MatchFinder, 2);
}

// -dN stores 1 << (N mod 32). For example, 33 mod 32 = 1 gives 2, and -31 also leaves 1 after the
// reduction, giving 2.
TEST(CommandLineTest, DictionarySwitchIsAPowerOfTwoModulo32) {
  struct Case {
    std::string sw;
    int32_t size;
  };
  const Case cases[] = {
      {"d0", 1},
      {"d12", 4096},
      {"d23", 1 << 23},
      {"d30", 1 << 30},
      {"d33", 2},
      {"d-31", 2},
      // 2^31 does not fit the 32-bit field: it reads as a negative size the encoder refuses.
      {"d31", INT32_MIN},
  };
  for (const Case& c : cases) {
    TCommandLine cl;
    ASSERT_TRUE(cl.ParseSwitch(c.sw)) << c.sw;
    EXPECT_EQ(cl.DictionarySize, c.size) << c.sw;
  }
}

// Only an optional sign followed by decimal digits inside the int32 range is read. Spaces, hex,
// exponents, a lone sign and 2147483648 all fail.
TEST(CommandLineTest, ParseInt32) {
  int32_t v = 0;
  EXPECT_TRUE(ParseInt32("2147483647", v));
  EXPECT_EQ(v, 2147483647);
  EXPECT_TRUE(ParseInt32("-2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_TRUE(ParseInt32("+7", v));
  EXPECT_EQ(v, 7);
  for (const char* bad : {"", "+", "-", "2147483648", "1 ", " 1", "0x10", "1e3"}) {
    EXPECT_FALSE(ParseInt32(bad, v)) << bad;
  }
}

}  // namespace
}  // namespace rivu
