// The encode command against Debian's xz, and the mapping of the encoder switches.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codec/lzma_encoder_settings.h"
#include "codec/lzma_front_end.h"
#include "codec/lzma_header.h"
#include "lzma_fixtures.h"
#include "platform/error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::TextLike;

// Turns a thrown Error into its message, so "" means success and a failure can be compared as a
// string.
std::string RunCommand(const std::vector<std::string>& args) {
  try {
    TLzmaFrontEnd().RunCommand(args);
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

// Each switch set is encoded by the front-end, decoded by xz and compared, then decoded again by
// the front-end into the same file. The switches are placed between e and the file names.
TEST(LzmaEncodeTest, OurOutputDecodesWithXzAndOursBothWays) {
  TempDir dir;
  const std::string plain = TextLike(500000, 7);
  const auto in = dir.Write("plain.txt", plain).string();
  const auto packed = (dir.path() / "plain.lzma").string();
  const auto back = (dir.path() / "back.txt").string();
  const std::vector<std::vector<std::string>> switchSets = {
      {},
      {"-eos"},
      {"-a0"},
      {"-a1", "-fb273", "-mfbt2"},
      {"-d12", "-fb5"},
      {"-lc0", "-lp4", "-pb0"},
      {"-lc4", "-pb4", "-mfbt4b"},
      {"-d16", "-eos", "-a0", "-fb32"},
  };
  for (const auto& switches : switchSets) {
    const std::string name = ::testing::PrintToString(switches);
    std::vector<std::string> args = {"e"};
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back(in);
    args.push_back(packed);
    ASSERT_EQ(RunCommand(args), "") << name;
    ASSERT_EQ(
        test::RunShellCommand("xz --format=lzma -dc '" + packed + "' > '" + back + "'").exitCode, 0)
        << name;
    EXPECT_EQ(ReadFileBytes(back), plain) << name;
    ASSERT_EQ(RunCommand({"d", packed, back}), "") << name;
    EXPECT_EQ(ReadFileBytes(back), plain) << name;
  }
}

// Without -eos the header stores the input length. With -eos the size field is all ones, and the
// properties byte is (3 * 5 + 2) * 9 + 1 = 154.
TEST(LzmaEncodeTest, HeaderRecordsTheSwitches) {
  TempDir dir;
  const std::string plain = TextLike(10000);
  const auto in = dir.Write("p.txt", plain).string();
  const auto out = (dir.path() / "p.lzma").string();

  ASSERT_EQ(RunCommand({"e", in, out}), "");
  std::string packed = ReadFileBytes(out);
  EXPECT_EQ(packed.substr(0, 13), test::LzmaHeader(93, 1 << 23, plain.size()));

  ASSERT_EQ(RunCommand({"e", "-eos", "-d16", "-lc1", "-lp2", "-pb3", in, out}), "");
  packed = ReadFileBytes(out);
  EXPECT_EQ(packed.substr(0, 13), test::LzmaHeader((3 * 5 + 2) * 9 + 1, 1 << 16, UINT64_MAX));
}

// An empty input has to give a stream that both xz and the front-end decode to zero bytes, with
// and without an end marker.
TEST(LzmaEncodeTest, EmptyInputRoundTrips) {
  TempDir dir;
  const auto in = dir.Write("empty", "").string();
  const auto out = (dir.path() / "empty.lzma").string();
  for (const char* marker : {"-eos", "-a2"}) {
    ASSERT_EQ(RunCommand({"e", marker, in, out}), "");
    EXPECT_EQ(test::RunShellCommand("xz --format=lzma -dc '" + out + "' | wc -c").output, "0\n");
    ASSERT_EQ(RunCommand({"d", out, (dir.path() / "back").string()}), "");
    EXPECT_EQ(ReadFileBytes(dir.path() / "back"), "");
  }
}

// These switches all parse, but the encoder settings refuse them. For the size, -d31 reads as
// INT32_MIN, and -d0 and -d11 fall below the 4096 bytes of -d12, which is accepted elsewhere.
TEST(LzmaEncodeTest, RefusedSwitches) {
  TempDir dir;
  const auto in = dir.Write("p.txt", "some text").string();
  const auto out = (dir.path() / "p.lzma").string();
  struct Case {
    std::string sw;
    std::string message;
  };
  const Case cases[] = {
      {"-a3", "Incorrect compression mode"},
      {"-a-1", "Incorrect compression mode"},
      {"-d11", "Incorrect dictionary size"},
      {"-d0", "Incorrect dictionary size"},
      {"-d31", "Incorrect dictionary size"},
      {"-fb1", "Incorrect -fb value"},
      {"-fb274", "Incorrect -fb value"},
      {"-lc5", "Incorrect -lc or -lp or -pb value"},
      {"-lp5", "Incorrect -lc or -lp or -pb value"},
      {"-pb5", "Incorrect -lc or -lp or -pb value"},
      {"-pb-1", "Incorrect -lc or -lp or -pb value"},
      {"-lp2", "Incorrect -lc or -lp or -pb value"},  // with the default lc 3: lc + lp = 5
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunCommand({"e", c.sw, in, out}), c.message) << c.sw;
  }
  // No switch shown here yields 3, so the field is set directly to reach the match-finder check.
  TCommandLine cl;
  cl.MatchFinder = 3;
  try {
    MakeEncoderSettings(cl);
    FAIL() << "match finder 3 accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Incorrect -mf value");
  }
}

// The defaults give an 8 MiB dictionary, normal mode, a nice length of 128, the bt4 finder and no
// end marker. The same object is then parsed again, so only the parsed switches change.
TEST(LzmaEncodeTest, SwitchesMapOntoLiblzma) {
  TCommandLine cl;
  TLzmaEncoderSettings s = MakeEncoderSettings(cl);
  EXPECT_EQ(s.options.dict_size, 1u << 23);
  EXPECT_EQ(s.options.mode, LZMA_MODE_NORMAL);
  EXPECT_EQ(s.options.nice_len, 128u);  // the front-end's default without -fb
  EXPECT_EQ(s.options.mf, LZMA_MF_BT4);
  EXPECT_FALSE(s.endMarker);

  ASSERT_TRUE(
      cl.ParseArguments({"-a0", "-fb200", "-mfbt2", "-eos", "-d20", "-lc0", "-lp1", "-pb3"}));
  s = MakeEncoderSettings(cl);
  EXPECT_EQ(s.options.mode, LZMA_MODE_FAST);
  EXPECT_EQ(s.options.nice_len, 200u);
  EXPECT_EQ(s.options.mf, LZMA_MF_BT2);
  EXPECT_TRUE(s.endMarker);
  EXPECT_EQ(s.options.dict_size, 1u << 20);
  EXPECT_EQ(s.options.lc, 0u);
  EXPECT_EQ(s.options.lp, 1u);
  EXPECT_EQ(s.options.pb, 3u);
}

// The 100000 zero bytes add a long run. The lzma1 presets try lc 0 with lp 2, and lc 4 with pb 4
// and a 4 KiB dictionary.
TEST(LzmaEncodeTest, XzOutputOfEveryLevelDecodes) {
  TempDir dir;
  const std::string plain = TextLike(200000, 3) + std::string(100000, '\0');
  dir.Write("p.txt", plain);
  for (const char* opts :
       {"-1", "-3e", "--lzma1=preset=6,lc=0,lp=2,pb=0", "--lzma1=preset=2,lc=4,pb=4,dict=4KiB"}) {
    const std::string cmd = "xz --format=lzma " + std::string(opts) + " -c '" + dir.str() +
                            "/p.txt' > '" + dir.str() + "/p.lzma'";
    ASSERT_EQ(test::RunShellCommand(cmd).exitCode, 0) << opts;
    ASSERT_EQ(RunCommand({"d", dir.str() + "/p.lzma", dir.str() + "/back"}), "") << opts;
    EXPECT_EQ(ReadFileBytes(dir.path() / "back"), plain) << opts;
  }
}

// Each thread works only on its own files and its own results slot. The decode runs only after a
// successful encode, and the joins finish before any result is read.
TEST(LzmaEncodeTest, FrontEndsOnSeveralThreadsAtOnce) {
  TempDir dir;
  constexpr int kThreads = 4;
  std::vector<std::string> plains;
  for (int i = 0; i < kThreads; ++i) {
    plains.push_back(TextLike(150000 + 1000 * i, 100 + i));
    dir.Write("p" + std::to_string(i), plains.back());
  }
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string p = dir.str() + "/p" + std::to_string(i);
      results[i] = RunCommand({"e", p, p + ".lzma"});
      if (results[i].empty()) results[i] = RunCommand({"d", p + ".lzma", p + ".back"});
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], "") << i;
    EXPECT_EQ(ReadFileBytes(dir.str() + "/p" + std::to_string(i) + ".back"), plains[i]) << i;
  }
}

}  // namespace
}  // namespace rivu
