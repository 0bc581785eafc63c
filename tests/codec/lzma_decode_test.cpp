// The decode command of the front-end, on real files: the header rules, the declared sizes,
// the failure table and what each failure leaves on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/lzma_file.h"
#include "codec/lzma_front_end.h"
#include "lzma_fixtures.h"
#include "platform/error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::LzmaHeader;
using test::RawLzma;
using test::ReadFileBytes;
using test::TempDir;
using test::TextLike;

// A declared size with every bit set means the size is unknown, and decoding runs until the end
// marker.
constexpr uint64_t kUnknown = UINT64_MAX;

// Each test gets its own TempDir, so the fixed names in.lzma and out.bin never collide between
// tests.
class LzmaDecodeTest : public ::testing::Test {
 protected:
  // Decodes `compressed` written to in.lzma into out.bin; returns the error message or "".
  std::string Decode(const std::string& compressed) {
    dir_.Write("in.lzma", compressed);
    return Run({"d", In(), Out()});
  }
  // A thrown Error becomes its message, so "" means the command ran or had nothing to do. Argument
  // lists that fail to parse also return without throwing.
  std::string Run(const std::vector<std::string>& args) {
    try {
      TLzmaFrontEnd().RunCommand(args);
      return "";
    } catch (const Error& e) {
      return e.what();
    }
  }
  std::string In() const { return (dir_.path() / "in.lzma").string(); }
  std::string Out() const { return (dir_.path() / "out.bin").string(); }
  std::string Output() const { return ReadFileBytes(Out()); }
  bool OutputExists() const { return std::filesystem::exists(Out()); }

  TempDir dir_;
};

TEST_F(LzmaDecodeTest, DecodesXzOutput) {
  const std::string plain = TextLike(300000);
  dir_.Write("plain.txt", plain);
  // The same in.lzma and out.bin are overwritten at each level, so every pass checks a fresh
  // decode.
  for (const char* level : {"-0", "-6", "-9e"}) {
    ASSERT_EQ(test::RunShellCommand("xz --format=lzma " + std::string(level) + " -c '" +
                                    dir_.str() + "/plain.txt' > '" + In() + "'")
                  .exitCode,
              0);
    EXPECT_EQ(Run({"d", In(), Out()}), "") << level;
    EXPECT_EQ(Output(), plain) << level;
  }
}

// The .lzma header has 13 bytes: one properties byte, four dictionary bytes and eight size bytes.
// Fewer than 5 bytes is "too short" and 5 to 12 bytes is a missing size. A properties byte above
// 224 or a dictionary size with its top bit set is refused.
TEST_F(LzmaDecodeTest, HeaderFailuresAndWhatTheyLeave) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string data = RawLzma("hello");
  const Case cases[] = {
      {"", "input .lzma file is too short"},
      {"\x5d", "input .lzma file is too short"},
      {std::string("\x5d\x00\x00\x80", 4), "input .lzma file is too short"},
      {LzmaHeader(93, 1 << 16, 5).substr(0, 5), "Can't read stream size"},
      {LzmaHeader(93, 1 << 16, 5).substr(0, 12), "Can't read stream size"},
      {LzmaHeader(225, 1 << 16, 5) + data, "Incorrect stream properties"},
      {LzmaHeader(255, 1 << 16, 5) + data, "Incorrect stream properties"},
      {LzmaHeader(93, 0x80000000u, 5) + data, "Incorrect stream properties"},
      {LzmaHeader(93, 0xFFFFFFFFu, 5) + data, "Incorrect stream properties"},
      // Byte 224 passes the range check (lc 8, lp 4, pb 4), but lc + lp above 4 is refused.
      {LzmaHeader(224, 1 << 16, 5) + data, "Incorrect stream properties"},
  };
  for (const Case& c : cases) {
    // The output is removed first, so the checks below prove each failing run created it again.
    std::filesystem::remove(Out());
    EXPECT_EQ(Decode(c.input), c.message) << ::testing::PrintToString(c.input);
    // Even when the header is refused, an empty output file is left behind.
    EXPECT_TRUE(OutputExists());
    EXPECT_EQ(Output(), "");
  }
}

// Each case round-trips text through a properties byte built from lc, lp and pb. The set includes
// lc + lp equal to 4 and pb at 4, the largest combinations the decoder takes.
TEST_F(LzmaDecodeTest, AcceptedProperties) {
  const std::string plain = TextLike(20000);
  struct Case {
    uint32_t lc, lp, pb;
  };
  for (const Case& c :
       {Case{3, 0, 2}, Case{0, 0, 0}, Case{4, 0, 4}, Case{0, 4, 0}, Case{1, 3, 1}}) {
    test::TRawLzmaOptions o;
    o.lc = c.lc;
    o.lp = c.lp;
    o.pb = c.pb;
    // For example, lc 1, lp 3, pb 1 gives (1 * 5 + 3) * 9 + 1 = 73.
    const unsigned props = (c.pb * 5 + c.lp) * 9 + c.lc;
    EXPECT_EQ(Decode(LzmaHeader(props, 1 << 16, kUnknown) + RawLzma(plain, o)), "") << props;
    EXPECT_EQ(Output(), plain) << props;
  }
  // 93 is lc 3, lp 0, pb 2, the usual setting.
  EXPECT_EQ(Decode(LzmaHeader(93, 1 << 16, 5) + RawLzma("hello", {})), "");
  EXPECT_EQ(Output(), "hello");
}

// Decoding stops at whichever comes first, the declared size or the end marker. A stream without a
// marker therefore needs an exact size, and a smaller size yields just that prefix.
TEST_F(LzmaDecodeTest, DeclaredSizes) {
  const std::string plain = TextLike(100000);
  test::TRawLzmaOptions noMarker;
  noMarker.endMarker = false;
  const std::string withMarker = RawLzma(plain);
  const std::string withoutMarker = RawLzma(plain, noMarker);
  struct Case {
    const char* name;
    uint64_t declared;
    const std::string& data;
    std::string expected;
  };
  // The Case entries hold references to withMarker and withoutMarker, which outlive the array.
  const Case cases[] = {
      {"unknown size, up to the end marker", kUnknown, withMarker, plain},
      {"exact size, no marker", plain.size(), withoutMarker, plain},
      {"exact size and a marker", plain.size(), withMarker, plain},
      {"zero", 0, withMarker, ""},
      {"shorter than the data", 12345, withoutMarker, plain.substr(0, 12345)},
      {"one byte", 1, withMarker, plain.substr(0, 1)},
      {"marker before the declared size", plain.size() + 1000, withMarker, plain},
      // The 64-bit size is honoured whole: 2^32 + 5 is not 5.
      {"above 4 GiB, marker first", (uint64_t{1} << 32) + 5, withMarker, plain},
      {"all bits but one", kUnknown - 1, withMarker, plain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(LzmaHeader(93, 1 << 16, c.declared) + c.data), "") << c.name;
    EXPECT_EQ(Output(), c.expected) << c.name;
  }
  // A zero size needs no coded data at all; data after the declared size is never read.
  EXPECT_EQ(Decode(LzmaHeader(93, 1 << 16, 0)), "");
  // With an exact size and no marker, the bytes after the stream are left unread and do not cause
  // an error.
  EXPECT_EQ(Decode(LzmaHeader(93, 1 << 16, plain.size()) + withoutMarker + "trailing junk"), "");
  EXPECT_EQ(Output(), plain);
}

// Every corrupt or short stream reports the same message, and whatever reached the output must be
// a prefix of the plain text, possibly empty.
TEST_F(LzmaDecodeTest, DataErrorsLeaveThePartialOutput) {
  const std::string plain = TextLike(400000);
  test::TRawLzmaOptions noMarker;
  noMarker.endMarker = false;
  const std::string coded = RawLzma(plain, noMarker);
  test::TRawLzmaOptions primed;
  primed.presetDictionary = "tessary rivu quelm patch server ";
  // The preset dictionary lets this stream copy from bytes the decoder never saw, because a plain
  // decode has no preset.
  const std::string reachesBack = RawLzma("tessary rivu quelm patch server", primed);
  std::string badFirstByte = RawLzma(plain);
  // The range coder's first byte must be zero, so setting it to 1 fails at once.
  badFirstByte[0] = 1;
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"truncated, size known", LzmaHeader(93, 1 << 16, plain.size()) + coded.substr(0, 50000)},
      {"truncated, size unknown", LzmaHeader(93, 1 << 16, kUnknown) + coded.substr(0, 50000)},
      {"no end marker, size unknown", LzmaHeader(93, 1 << 16, kUnknown) + coded},
      {"size beyond the data, no marker", LzmaHeader(93, 1 << 16, plain.size() + 1) + coded},
      {"match beyond the bytes produced", LzmaHeader(93, 1 << 16, kUnknown) + reachesBack},
      {"first coded byte not zero", LzmaHeader(93, 1 << 16, kUnknown) + badFirstByte},
      {"header only", LzmaHeader(93, 1 << 16, 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.input), "Error in data stream") << c.name;
    const std::string out = Output();
    EXPECT_EQ(out, plain.substr(0, out.size())) << c.name;  // a clean prefix
  }
  // The truncated streams did get some of their bytes out before failing.
  Decode(LzmaHeader(93, 1 << 16, kUnknown) + coded.substr(0, 50000));
  EXPECT_GT(Output().size(), 100000u);
}

TEST_F(LzmaDecodeTest, SmallAndHugeDeclaredDictionaries) {
  const std::string plain = TextLike(50000);
  // A window below 4096 bytes is raised to 4096; a huge one is cut to the declared size.
  for (uint32_t dict : {0u, 1u, 4095u, 4096u, 0x7FFFFFFFu}) {
    EXPECT_EQ(Decode(LzmaHeader(93, dict, 3000) +
                     RawLzma(plain.substr(0, 3000), {3, 0, 2, 4096, true, ""})),
              "")
        << dict;
    EXPECT_EQ(Output(), plain.substr(0, 3000)) << dict;
  }
}

// Open failures name the full path and the system's error text.
TEST_F(LzmaDecodeTest, FileFailures) {
  const std::string missing = (dir_.path() / "missing.lzma").string();
  EXPECT_EQ(Run({"d", missing, Out()}),
            "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_FALSE(OutputExists());  // the input is opened first

  dir_.Write("in.lzma", LzmaHeader(93, 1 << 16, 5) + RawLzma("hello"));
  // With the output name missing, the parsed OutputFile is empty, and that empty name appears in
  // the message.
  EXPECT_EQ(Run({"d", In()}), "Cannot create file \"\". No such file or directory");
  const std::string noFolder = (dir_.path() / "nofolder" / "out.bin").string();
  EXPECT_EQ(Run({"d", In(), noFolder}),
            "Cannot create file \"" + noFolder + "\". No such file or directory");

  // Relative paths are reported in full.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string relative = Run({"d", "nothere.lzma", "o"});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(relative, "Cannot open file \"" + (dir_.path() / "nothere.lzma").string() +
                          "\". No such file or directory");
}

// Naming one file as both input and output is refused before anything is written, and the input
// keeps its bytes.
TEST_F(LzmaDecodeTest, DecodingAFileOntoItselfDoesNotDestroyIt) {
  const std::string compressed = LzmaHeader(93, 1 << 16, 5) + RawLzma("hello");
  dir_.Write("in.lzma", compressed);
  EXPECT_EQ(Run({"d", In(), In()}),
            "Cannot create file \"" + In() + "\". The file is being used by another process");
  EXPECT_EQ(ReadFileBytes(In()), compressed);
}

// /dev/full opens but every write fails with "No space left on device", so this case reaches the
// write-error path.
TEST_F(LzmaDecodeTest, AFullDiskIsAFailure) {
  dir_.Write("in.lzma", LzmaHeader(93, 1 << 16, 5) + RawLzma("hello"));
  EXPECT_EQ(Run({"d", In(), "/dev/full"}),
            "Cannot write file \"/dev/full\". No space left on device");
}

// A list that does not parse does nothing: no error and no output file. A parse with no command
// word is the only case here that throws.
TEST_F(LzmaDecodeTest, ArgumentsThatDoNotParseDoNothing) {
  dir_.Write("in.lzma", LzmaHeader(93, 1 << 16, 5) + RawLzma("hello"));
  const std::vector<std::string> cases[] = {
      {"d", In(), Out(), "fourth"}, {"d", "", In(), Out()},    {"d", In(), Out(), ""},
      {"x", In(), Out()},           {"-zz", "d", In(), Out()},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), "") << ::testing::PrintToString(args);
    EXPECT_FALSE(OutputExists()) << ::testing::PrintToString(args);
  }
  EXPECT_EQ(Run({"-eos", In(), Out()}), "");  // "in.lzma" is not a command word: no parse
  EXPECT_EQ(Run({"-eos"}), "Incorrect command");
  EXPECT_EQ(Run({"--", "-eos"}), "");  // "-eos" is a positional word here, not a command
  EXPECT_FALSE(OutputExists());
}

// The upper-case D is accepted, and the encoding switches are parsed but do not affect decoding.
// After "--" the dash-named files are plain relative names.
TEST_F(LzmaDecodeTest, CommandWordCaseDashDashAndIgnoredSwitches) {
  dir_.Write("-in.lzma", LzmaHeader(93, 1 << 16, 5) + RawLzma("hello"));
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string result = Run({"D", "-lc0", "-d12", "-mfbt2", "--", "-in.lzma", "-out.bin"});
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result, "");
  EXPECT_EQ(ReadFileBytes(dir_.path() / "-out.bin"), "hello");
}

// The typed calls take file names as they are: a name that begins with "-" is a file name, not
// a switch, and a relative folder named like one works.
TEST_F(LzmaDecodeTest, TypedCallsTakeNamesThatBeginWithADash) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::filesystem::create_directories("-game");
  dir_.Write("-game/x.txt", "a file of the game");
  EncodeLzmaFile("-game/x.txt", "-game/x.zip");
  DecodeLzmaFile("-game/x.zip", "-game/-x");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "-game/-x"), "a file of the game");
}

// The second argument caps the decoded length. A stream of exactly 100000 bytes fits a cap of
// 100000, while a cap of 99999 throws with "too large" in the message.
TEST(LzmaBytesTest, MemoryDecodingStopsAtItsCap) {
  const std::string packed = EncodeLzmaBytes(std::string(100000, 'z'));
  EXPECT_EQ(DecodeLzmaBytes(packed, 100000), std::string(100000, 'z'));
  try {
    DecodeLzmaBytes(packed, 99999);
    FAIL() << "a stream longer than the cap was decoded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace rivu
