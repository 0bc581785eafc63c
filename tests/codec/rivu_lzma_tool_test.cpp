// The rivu-lzma program as a user runs it: exit codes, what goes to which stream, and the
// memory a hostile stream can make a decode take.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "lzma_fixtures.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::ReadFileBytes;
using test::TempDir;

const std::string kTool = RIVU_BINARY_DIR "/tools/rivu-lzma/rivu-lzma";

class RivuLzmaToolTest : public ::testing::Test {
 protected:
  // Runs the tool with `args` (shell words); stdout and stderr are kept apart.
  int Run(const std::string& args) {
    const std::string err = dir_.str() + "/stderr";
    const test::ToolResult r =
        test::RunShellCommand("'" + kTool + "' " + args + " 2>'" + err + "'");
    out_ = r.output;
    err_ = ReadFileBytes(err);
    return r.exitCode;
  }
  std::string Q(const std::string& name) const { return "'" + dir_.str() + "/" + name + "'"; }

  TempDir dir_;
  std::string out_, err_;
};

TEST_F(RivuLzmaToolTest, NoArgumentsPrintsTheUsage) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_NE(out_.find("Usage:"), std::string::npos);
  EXPECT_EQ(err_, "");
}

// Each default the usage text states is the one the encoder uses: a file encoded with the
// stated value given as a switch is the file encoded without the switch.
TEST_F(RivuLzmaToolTest, TheUsageStatesTheEncodersDefaults) {
  ASSERT_EQ(Run(""), 0);
  const std::string usage = out_;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
  dir_.Write("in.txt", text);
  ASSERT_EQ(Run("e " + Q("in.txt") + " " + Q("plain.lzma")), 0) << err_;
  const std::string plain = ReadFileBytes(dir_.path() / "plain.lzma");
  for (const std::string sw : {"-a", "-d", "-fb", "-lc", "-lp", "-pb", "-mf"}) {
    SCOPED_TRACE(sw);
    const size_t line = usage.find("\n  " + sw + "{");
    ASSERT_NE(line, std::string::npos) << usage;
    const size_t end = usage.find("\n  -", line + 1);  // the switch's lines end at the next one
    const size_t at = usage.find("default ", line);
    ASSERT_LT(at, end) << "no default stated: " << usage.substr(line + 1, end - line - 1);
    std::string value;
    for (size_t i = at + 8; i < usage.size() && std::isalnum(static_cast<unsigned char>(usage[i]));
         ++i)
      value += usage[i];
    ASSERT_FALSE(value.empty());
    ASSERT_EQ(Run(sw + value + " e " + Q("in.txt") + " " + Q("given.lzma")), 0) << err_;
    EXPECT_EQ(ReadFileBytes(dir_.path() / "given.lzma"), plain) << sw << value;
  }
}

TEST_F(RivuLzmaToolTest, ArgumentsThatDoNotParseExitTwo) {
  dir_.Write("in.lzma", test::LzmaHeader(93, 1 << 16, 5) + test::RawLzma("hello"));
  for (const std::string args : {"x a b", "d a b c", "-zz d a b", "d '' b", "b 0"}) {
    EXPECT_EQ(Run(args), 2) << args;
    EXPECT_NE(err_.find("Usage:"), std::string::npos) << args;
    EXPECT_EQ(out_, "") << args;
  }
  EXPECT_EQ(Run("d " + Q("in.lzma") + " " + Q("out") + " extra"), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out"));
}

TEST_F(RivuLzmaToolTest, FailureMessageAloneOnStandardError) {
  dir_.Write("short.lzma", "abc");
  EXPECT_EQ(Run("d " + Q("short.lzma") + " " + Q("out")), 1);
  EXPECT_EQ(err_, "input .lzma file is too short\n");
  EXPECT_EQ(out_, "");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "out"));

  EXPECT_EQ(Run("-eos"), 1);
  EXPECT_EQ(err_, "Incorrect command\n");
  EXPECT_EQ(Run("d " + Q("missing") + " " + Q("out")), 1);
  EXPECT_EQ(err_, "Cannot open file \"" + dir_.str() + "/missing\". No such file or directory\n");
}

TEST_F(RivuLzmaToolTest, RoundTripWithXz) {
  const std::string plain = test::TextLike(200000, 9);
  dir_.Write("p.txt", plain);
  EXPECT_EQ(Run("e " + Q("p.txt") + " " + Q("p.lzma")), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(
      test::RunShellCommand("xz --format=lzma -dc " + Q("p.lzma") + " | cmp -s - " + Q("p.txt"))
          .exitCode,
      0);
  EXPECT_EQ(
      test::RunShellCommand("xz --format=lzma -c " + Q("p.txt") + " > " + Q("x.lzma")).exitCode, 0);
  EXPECT_EQ(Run("D " + Q("x.lzma") + " " + Q("x.txt")), 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "x.txt"), plain);
}

TEST_F(RivuLzmaToolTest, BenchmarkPrintsATable) {
  EXPECT_EQ(Run("b 2 -d20"), 0);
  EXPECT_NE(out_.find("Compress"), std::string::npos) << out_;
  EXPECT_NE(out_.find("\n1 "), std::string::npos) << out_;
  EXPECT_NE(out_.find("\n2 "), std::string::npos) << out_;
  EXPECT_NE(out_.find("\nAvg "), std::string::npos) << out_;
  EXPECT_EQ(Run("b 1 -mfbt4b"), 1);
  EXPECT_EQ(err_, "Unsupported match finder\n");
  EXPECT_EQ(Run("b 1 -d11"), 1);
  EXPECT_EQ(err_, "Incorrect dictionary size\n");
}

TEST_F(RivuLzmaToolTest, WithoutStandardOutputTheUsageIsAnError) {
  const std::string err = dir_.str() + "/stderr";
  EXPECT_EQ(test::RunShellCommand("'" + kTool + "' >&- 2>'" + err + "'").exitCode, 1);
  EXPECT_NE(ReadFileBytes(err).find("I/O error"), std::string::npos) << ReadFileBytes(err);
}

// A decompression bomb (unknown size, a megabyte of coded data for 300 MiB of output) and a
// header declaring a 2 GiB dictionary must both decode within a small address space: the
// window, not the output, bounds the memory.
TEST_F(RivuLzmaToolTest, MemoryStaysBoundedWhateverTheStream) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow memory, so a program
  // built with it cannot start under an address-space limit; the plain build checks this.
  GTEST_SKIP() << "address-space limit does not apply under AddressSanitizer";
#endif
  ASSERT_EQ(
      test::RunShellCommand("head -c 300M /dev/zero | xz --format=lzma -1 > " + Q("bomb.lzma"))
          .exitCode,
      0);
  const std::string limit = "ulimit -v 131072; ";  // 128 MiB of address space
  EXPECT_EQ(
      test::RunShellCommand(limit + "'" + kTool + "' d " + Q("bomb.lzma") + " " + Q("bomb.out"))
          .exitCode,
      0);
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "bomb.out"), 300u << 20);
  std::filesystem::remove(dir_.path() / "bomb.out");

  const std::string plain = test::TextLike(100000);
  dir_.Write("huge.lzma", test::LzmaHeader(93, 0x7FFFFFFFu, plain.size()) + test::RawLzma(plain));
  EXPECT_EQ(
      test::RunShellCommand(limit + "'" + kTool + "' d " + Q("huge.lzma") + " " + Q("huge.out"))
          .exitCode,
      0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "huge.out"), plain);
}

}  // namespace
}  // namespace rivu
