// How rivu-patch build uses the machine: the largest files are encoded first (and the tree
// published is the same whatever the order), a progress line on a terminal, and memory that
// does not grow with the size of the game's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "encode_order.h"
#include "support/archive_like.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using patch::EncodeOrder;
using patch::OrderOfWork;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolResult;

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

TEST(OrderOfWorkTest, LargestFirstKeepingManifestOrderAmongEquals) {
  struct Case {
    std::vector<uint64_t> sizes;
    EncodeOrder order;
    std::vector<size_t> expected;
  };
  const std::vector<Case> cases = {
      {{}, EncodeOrder::LargestFirst, {}},
      {{5, 100, 5, 0, 100, 7}, EncodeOrder::LargestFirst, {1, 4, 5, 0, 2, 3}},
      {{1, 2, 3}, EncodeOrder::LargestFirst, {2, 1, 0}},
      {{0xFFFFFFFFull, 1}, EncodeOrder::LargestFirst, {0, 1}},
      {{5, 100, 5, 0, 100, 7}, EncodeOrder::Given, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrderOfWork(c.sizes, c.order), c.expected) << ::testing::PrintToString(c.sizes);
  }
}

class RivuPatchBuildTest : public ::testing::Test {
 protected:
  fs::path Game() const { return dir_.path() / "game"; }

  // rivu-patch build run by the shell with `env` (VARIABLE=VALUE...) and `args` before the
  // version and the two folders; standard error goes where `errorTo` says.
  ToolResult Build(const std::string& env, const std::string& args, uint32_t version,
                   const fs::path& root, const std::string& errorTo = "2>&1") {
    return test::RunShellCommand("env " + env + " " + Quoted(RIVU_PATCH_EXE) + " build " + args +
                                 " --version " + std::to_string(version) + " " +
                                 Quoted(Game().string()) + " " + Quoted(root.string()) + " " +
                                 errorTo);
  }
  // The same under a pseudo-terminal (script(1)), everything it printed there.
  ToolResult BuildOnTerminal(const std::string& args, uint32_t version, const fs::path& root) {
    const std::string command = Quoted(RIVU_PATCH_EXE) + " build " + args + " --version " +
                                std::to_string(version) + " " + Quoted(Game().string()) + " " +
                                Quoted(root.string());
    return test::RunShellCommand("script -qec " + Quoted(command) + " /dev/null");
  }

  TempDir dir_;
};

// A build encodes whole files on each core, the largest first; the tree it publishes, its
// deltas, their index and the history are the same byte for byte whatever order the files
// were taken in.
TEST_F(RivuPatchBuildTest, TheOrderOfWorkChangesNothingPublished) {
  const std::string archive = test::MakeArchiveLike(600 << 10, 7).bytes;
  dir_.Write("game/a.txt", "first");
  dir_.Write("game/data/archive.pak", archive);
  dir_.Write("game/data/sounds.pak", test::MakeArchiveLike(200 << 10, 8).bytes);
  dir_.Write("game/m/readme.txt", std::string(3000, 'r'));
  dir_.Write("game/z.bin", test::RandomBytes(50 << 10, 9));
  for (const char* order : {"largest", "given"}) {
    const std::string env = std::string("RIVU_PATCH_ORDER=") + order;
    const fs::path root = dir_.path() / order / "srv";
    const ToolResult first = Build(env, "--threads 2", 1, root);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // A second version: changed files get deltas from the first.
    std::string edited = archive;
    edited.replace(1000, 5000, test::MakeFreshBytes(5000, 10));
    dir_.Write("game/data/archive.pak", edited);
    dir_.Write("game/a.txt", "second");
    const ToolResult second = Build(env, "--threads 2", 2, root);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("2 compressed, 3 unchanged, 1 delta"), std::string::npos)
        << second.output;
    dir_.Write("game/data/archive.pak", archive);
    dir_.Write("game/a.txt", "first");
  }
  EXPECT_TRUE(test::SameTree(dir_.path() / "given", dir_.path() / "largest"));
}

// On a terminal the build shows one line, redrawn in place: files and bytes done, the rate,
// the time left and the files in work (not the last one done). The largest file is taken
// first. With standard error to a file, plain lines instead (see
// ProgressLinesInABatchJobsLog); with --quiet nothing.
TEST_F(RivuPatchBuildTest, ProgressLineOnATerminal) {
  dir_.Write("game/a.txt", std::string(20000, 'a'));
  dir_.Write("game/b/large.bin", test::MakeArchiveLike(400 << 10, 3).bytes);
  dir_.Write("game/c.txt", std::string(30000, 'c'));

  const ToolResult shown = BuildOnTerminal("--threads 1", 1, dir_.path() / "tty");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  const auto lineAt = [&](size_t at) {
    return shown.output.substr(at, shown.output.find('\r', at + 1) - at);
  };
  // The largest file is named while it is in work.
  const size_t started = shown.output.find("\r\033[K0/3 files  ");
  ASSERT_NE(started, std::string::npos) << shown.output;
  EXPECT_NE(lineAt(started).find("b/large.bin"), std::string::npos) << shown.output;
  // Once it is done, the line names the file taken next, with bytes, rate and time left.
  const size_t next = shown.output.find("c.txt", started);
  ASSERT_NE(next, std::string::npos) << shown.output;
  const std::string line = lineAt(shown.output.rfind('\r', next));
  EXPECT_NE(line.find("1/3 files  "), std::string::npos) << line;
  EXPECT_NE(line.find(" KiB of "), std::string::npos) << line;
  EXPECT_NE(line.find("/s  "), std::string::npos) << line;
  EXPECT_NE(line.find(" s left  "), std::string::npos) << line;
  EXPECT_EQ(line.find("large.bin"), std::string::npos) << line;
  EXPECT_NE(shown.output.find("3/3 files  "), std::string::npos) << shown.output;
  // The line is cleared before the summary.
  EXPECT_NE(shown.output.find("\r\033[Krivu-patch: version 1 published"), std::string::npos)
      << shown.output;

  const ToolResult quiet = BuildOnTerminal("--quiet --threads 1", 1, dir_.path() / "quiet");
  ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_EQ(quiet.output.find("files  "), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.find('\033'), std::string::npos) << quiet.output;

  const ToolResult piped = Build("", "--threads 1", 1, dir_.path() / "pipe");
  ASSERT_EQ(piped.exitCode, 0) << piped.output;
  EXPECT_EQ(piped.output.find('\033'), std::string::npos) << piped.output;
  EXPECT_NE(piped.output.find("rivu-patch: version 1 published: 3 files, 3 compressed, 0 "
                              "unchanged, 0 deltas\n"),
            std::string::npos)
      << piped.output;
}

// A shard in a batch job, standard error to its log: a plain line at every interval (30 s;
// shortened here) with the files and bytes done, the rate, the time left and the files in
// work, and one at the end.
TEST_F(RivuPatchBuildTest, ProgressLinesInABatchJobsLog) {
  dir_.Write("game/big.bin", test::MakeArchiveLike(6 << 20, 5).bytes);
  dir_.Write("game/small.txt", "small");
  const fs::path log = dir_.path() / "shard.log";
  const ToolResult run = Build("RIVU_PATCH_PROGRESS_MS=100", "--threads 1 --shard 0/1", 1,
                               dir_.path() / "srv", "2>" + Quoted(log.string()));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string text = test::ReadFileBytes(log);
  EXPECT_EQ(text.find('\033'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // While the big file is encoded, lines name it.
  const size_t during = text.find("rivu-patch: 0/2 files  ");
  ASSERT_NE(during, std::string::npos) << text;
  const std::string line = text.substr(during, text.find('\n', during) - during);
  EXPECT_NE(line.find(" of 6.0 MiB"), std::string::npos) << line;
  EXPECT_NE(line.find("in work: big.bin"), std::string::npos) << line;
  // The last line: everything done.
  EXPECT_NE(text.find("rivu-patch: encoding ended: 2/2 files  6.0 MiB of 6.0 MiB  "),
            std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '\n');
}

// The memory a build needs does not grow with the size of the game's files: each thread holds
// one LZMA encoder (94 MiB with the 8 MiB window) and reads and writes through small buffers.
// A 128 MiB file (sparse: it costs no disk and encodes quickly) on one thread stays below one
// encoder and a little more, far below the file's size on top of the encoder.
TEST_F(RivuPatchBuildTest, MemoryDoesNotGrowWithTheFileSize) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's shadow memory and its quarantine of freed blocks count in the peak, so
  // the figure says nothing about the build; the plain build checks this.
  GTEST_SKIP() << "peak memory is not the build's own under AddressSanitizer";
#endif
  constexpr uint64_t kFileSize = uint64_t{128} << 20;
  constexpr long kBoundKiB = (100 + 16) << 10;  // one encoder with its buffers, the rest
  dir_.Write("game/a.txt", "a");
  dir_.Write("game/data/huge.pak", "");
  fs::resize_file(Game() / "data" / "huge.pak", kFileSize);
  const fs::path peak = dir_.path() / "peak";
  const ToolResult r =
      test::RunTool({RIVU_PEAK_MEMORY_EXE, peak.string(), RIVU_PATCH_EXE, "build", "--threads", "1",
                     "--version", "1", Game().string(), (dir_.path() / "srv").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_GT(fs::file_size(dir_.path() / "srv" / "zv" / "live" / "data" / "huge.pak.zip"), 0u);
  const long peakKiB = std::stol(ReadFileBytes(peak));
  EXPECT_LT(peakKiB, kBoundKiB) << "KiB at the peak";
}

// The options are read the GNU way: "--name=VALUE", short names, abbreviations, and "--"
// before a folder whose name begins with "-"; a mistake still names what is wrong.
TEST_F(RivuPatchBuildTest, OptionsAreReadTheGnuWay) {
  dir_.Write("-game/a.txt", "a");
  // What a game folder holds (else the build warns first).
  dir_.Write("-game/TessaryII.exe", "launcher");
  dir_.Write("-game/system/zv.bin", "marker");
  struct Case {
    std::string arguments;
    int exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"--version=1 --threads=1 -q -- -game srv1", 0, "rivu-patch: version 1 published: 3 files"},
      {"--vers 1 --del 0 --quiet -- -game srv2", 0, "rivu-patch: version 1 published: 3 files"},
      {"--version 1 --quiet=yes -- -game srv3", 2, "rivu-patch: --quiet takes no value\nusage:"},
      {"--version 1 --deltas=x -- -game srv3", 2, "rivu-patch: --deltas needs a number from 0"},
      {"--version 1 -game srv3", 2, "rivu-patch: unknown option -g\nusage:"},
      {"--version 1 --frobnicate -- -game srv3", 2, "rivu-patch: unknown option --frobnicate\n"},
      {"-- --version 1 -game srv3", 2, "rivu-patch: build needs --version N\n"},
      {"--version 1 -- -game srv3 --threads", 2,
       "rivu-patch: build needs GAME_DIR and SERVER_ROOT"},
      {"--threads 1 --version", 2, "rivu-patch: --version needs a number\n"},
      // Every number option names its range.
      {"--version 0 game srv3", 2, "rivu-patch: --version needs a number from 1 to 4294967295\n"},
      {"--version 4294967296 game srv3", 2,
       "rivu-patch: --version needs a number from 1 to 4294967295\n"},
      {"--version 1 --threads 257 game srv3", 2,
       "rivu-patch: --threads needs a number from 1 to 256\n"},
      {"--version 1 --deltas 101 game srv3", 2,
       "rivu-patch: --deltas needs a number from 0 to 100\n"},
      {"--version 1 --expires 0 game srv3", 2,
       "rivu-patch: --expires needs a number of days from 1 to 3650\n"},
  };
  for (const Case& c : cases) {
    const ToolResult r =
        test::RunShellCommand("cd " + Quoted(dir_.str()) + " && " + Quoted(RIVU_PATCH_EXE) +
                              " build " + c.arguments + " 2>&1");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.output;
    EXPECT_EQ(r.output.rfind(c.output, 0), 0u) << c.arguments << "\n" << r.output;
  }
  EXPECT_TRUE(fs::exists(dir_.path() / "srv1" / "zv" / "live" / "a.txt.zip"));
  EXPECT_FALSE(fs::exists(dir_.path() / "srv3"));
}

}  // namespace
}  // namespace rivu

namespace rivu {
namespace {

// A game folder without the launcher or without the installation marker is published with a
// warning naming each; one that holds both, without.
TEST_F(RivuPatchBuildTest, WarnsOfAGameFolderWithoutLauncherOrMarker) {
  struct Case {
    std::vector<std::string> files;
    bool launcherNamed, markerNamed;
  } cases[] = {
      {{"TessaryII.exe", "system/zv.bin", "a.txt"}, false, false},
      {{"system/zv.bin", "a.txt"}, true, false},
      {{"tessaryii.EXE", "a.txt"}, false, true},
      {{"a.txt"}, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    fs::remove_all(Game());
    for (const std::string& file : c.files) dir_.Write("game/" + file, file);
    const ToolResult r = Build("", "--quiet", 1, dir_.path() / ("srv" + std::to_string(n++)));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("warning: the game folder \"" + Game().string() +
                            "\" holds no \"TessaryII.exe\"") != std::string::npos,
              c.launcherNamed)
        << r.output;
    EXPECT_EQ(r.output.find("holds no \"system/zv.bin\"") != std::string::npos, c.markerNamed)
        << r.output;
  }
}

}  // namespace
}  // namespace rivu
