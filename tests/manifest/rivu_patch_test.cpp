// rivu-patch run as a real process against real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/lzma_file.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest.h"
#include "manifest/manifest_writer.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/tree_snapshot.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::FingerprintOfBytes;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolStreams;
using test::TreesAsTheyWere;

// Runs rivu-patch with `args`, its standard output and error kept apart.
ToolStreams RunPatch(const std::vector<std::string>& args) {
  // The tool path goes first as the program name, so `args` line up exactly as they would on a
  // command line.
  std::vector<std::string> argv = {RIVU_PATCH_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunToolApart(argv);
}

// Each test gets a fresh TempDir: `game` is the input folder, `srv` the output root passed to
// build, and `srv/zv/live` is where the compressed copies and the manifest end up.
class RivuPatchTest : public ::testing::Test {
 protected:
  fs::path Game() const { return dir_.path() / "game"; }
  fs::path Live() const { return dir_.path() / "srv" / "zv" / "live"; }
  fs::path ManifestFile() const { return Live() / "update.crc.zip"; }

  ToolStreams Build(uint32_t version) {
    return RunPatch({"build", "--version", std::to_string(version), Game().string(),
                     (dir_.path() / "srv").string()});
  }
  // Decompresses into one fixed file name inside the temp dir and removes it afterwards, so
  // repeated calls in one test never see a stale result.
  std::string Decode(const fs::path& packed) {
    const fs::path plain = dir_.path() / "decoded";
    DecodeLzmaFile(packed.string(), plain.string());
    std::string content = ReadFileBytes(plain);
    fs::remove(plain);
    return content;
  }
  // The published manifest, read as the launcher reads it (from a copy, since Load deletes it).
  ManifestEntries Published() {
    // Overwriting is required because some tests call Published more than once, and each call
    // needs a fresh copy of the current manifest.
    const fs::path copy = dir_.path() / "install" / "update.crc.zip";
    fs::create_directories(copy.parent_path());
    fs::copy_file(ManifestFile(), copy, fs::copy_options::overwrite_existing);
    Tmetafile manifest;
    // EXPECT rather than ASSERT, so a failed load still returns whatever entries were read and the
    // caller's checks report what is missing.
    EXPECT_TRUE(manifest.Load(Widen(copy.string()), u"TessaryII.exe")) << manifest.LastError;
    // Every line, the launcher's (set aside by the loader) included.
    for (const tfile_descriptor& line : manifest.LauncherLines)
      manifest.Entries.insert_or_assign(line.Path, line);
    return manifest.Entries;
  }

  TempDir dir_;
};

// Each output line is the fingerprint, two spaces, then the path as given. The empty file shows
// that an empty input gives 32 zeros.
TEST_F(RivuPatchTest, FingerprintCommand) {
  const auto a = dir_.Write("a.txt", "abc");
  const auto b = dir_.Write("папка/b.bin", "");
  const ToolStreams r = RunPatch({"fingerprint", a.string(), b.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "PQR00000000000000000000000000003  " + a.string() + "\n" + std::string(32, '0') +
                       "  " + b.string() + "\n");
  // A missing input makes the whole command exit 1 and names the path on standard error.
  const ToolStreams missing = RunPatch({"fingerprint", (dir_.path() / "nope").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nope"), std::string::npos);
}

TEST_F(RivuPatchTest, UsageErrors) {
  // Each list is malformed: no command, no --version, version 0, version 4294967296 (one past the
  // 32-bit range), no output folder, and an unknown command. All of these must exit 2 with usage
  // text.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"build", "game", "srv"},
                                             {"build", "--version", "0", "game", "srv"},
                                             {"build", "--version", "4294967296", "game", "srv"},
                                             {"build", "--version", "1", "game"},
                                             {"frobnicate"}}) {
    const ToolStreams r = RunPatch(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
  // A well-formed command whose game folder does not exist is a run-time failure (exit 1), not a
  // usage error.
  const ToolStreams noGame = RunPatch({"build", "--version", "1", "/nonexistent/game", "srv"});
  EXPECT_EQ(noGame.exitCode, 1);
  EXPECT_NE(noGame.err.find("is not a folder"), std::string::npos) << noGame.err;
}

TEST_F(RivuPatchTest, BuildThenLoadRoundTrip) {
  std::string big;
  // Produces a long, highly repetitive text, so the check at the end of this test can show that
  // compression roughly halves it.
  for (int i = 0; i < 200000; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  // The cases cover the launcher, an empty file, a nested path in Cyrillic with a space, and a
  // name that begins with a blank.
  const std::map<std::string, std::string> files = {
      {"TessaryII.exe", "MZ launcher"},
      {"reraduDirozud.exe", "MZ client"},
      {"system/zv.bin", ""},
      {"system/zv.dll", big},
      {"Данные/Карты/мир 1.map", "карта"},
      {" leading blank.txt", "x"},
  };
  for (const auto& [path, content] : files) dir_.Write("game/" + path, content);

  const ToolStreams r = Build(1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("6 files"), std::string::npos) << r.out;

  // The manifest text: UTF-8 with its mark, CR LF, "\" separators, in key order.
  const std::string text = Decode(ManifestFile());
  // ASSERT because the later checks search the decoded text and would mislead if it did not decode
  // as expected.
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // Each line starts with the backslash-separated path followed by '|', which is the field
  // separator.
  EXPECT_NE(text.find("system\\zv.dll|"), std::string::npos);
  EXPECT_NE(text.find("Данные\\Карты\\мир 1.map|"), std::string::npos);
  EXPECT_EQ(text.find('/'), std::string::npos);
  size_t lines = 0;
  // Counts the CR LF pairs; with six files there must be exactly six, so there is no header line
  // and the last line is terminated too.
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, files.size());
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  const ManifestEntries entries = Published();
  ASSERT_EQ(entries.size(), files.size());
  for (const auto& [path, content] : files) {
    SCOPED_TRACE(path);
    // Builds the key the way the manifest stores paths: widened, with '/' turned into '\'.
    WideString key = Widen(path);
    for (char16_t& c : key) c = c == u'/' ? u'\\' : c;
    const tfile_descriptor& d = entries.at(key);
    // On disk the compressed copy keeps the game folder's layout, with ".zip" appended to the file
    // name.
    const fs::path packed = Live() / (path + ".zip");
    EXPECT_EQ(d.Fingerprint, FingerprintOfBytes(content));
    EXPECT_EQ(d.Size, content.size());
    EXPECT_EQ(d.DownloadSize, fs::file_size(packed));
    EXPECT_EQ(d.Version, 1u);
    EXPECT_EQ(d.Packed, 1);
    // Every compressed copy must begin with the same four header bytes.
    EXPECT_EQ(ReadFileBytes(packed).substr(0, 4), std::string("\x5D\x00\x00\x80", 4));
    EXPECT_EQ(Decode(packed), content);
  }
  EXPECT_LT(entries.at(u"system\\zv.dll").DownloadSize, big.size() / 2);
}

TEST_F(RivuPatchTest, UnchangedFilesKeepTheirVersionAndCopy) {
  dir_.Write("game/same.bin", "same");
  dir_.Write("game/data/changed.bin", "old");
  dir_.Write("game/gone.bin", "gone");
  ASSERT_EQ(Build(3).exitCode, 0);
  // The inode and the mtime nanoseconds of the unchanged file's copy are recorded so the next
  // build can be shown not to rewrite it.
  struct stat before {};
  ASSERT_EQ(::stat((Live() / "same.bin.zip").c_str(), &before), 0);

  dir_.Write("game/data/changed.bin", "new!");
  dir_.Write("game/data/new.bin", "fresh");
  fs::remove(Game() / "gone.bin");
  const ToolStreams r = Build(5);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // "2 compressed" counts changed.bin and new.bin, and "1 unchanged" counts same.bin; the deleted
  // gone.bin is dropped from the manifest.
  EXPECT_NE(r.out.find("2 compressed, 1 unchanged"), std::string::npos) << r.out;

  const ManifestEntries entries = Published();
  ASSERT_EQ(entries.size(), 3u);
  // An unchanged file keeps the version of the build that first published it (3), not the current
  // one (5).
  EXPECT_EQ(entries.at(u"same.bin").Version, 3u);
  EXPECT_EQ(entries.at(u"data\\changed.bin").Version, 5u);
  EXPECT_EQ(entries.at(u"data\\new.bin").Version, 5u);
  EXPECT_EQ(entries.count(u"gone.bin"), 0u);
  EXPECT_EQ(Decode(Live() / "data" / "changed.bin.zip"), "new!");
  struct stat after {};
  ASSERT_EQ(::stat((Live() / "same.bin.zip").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // the compressed copy was not written again
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A lost compressed copy is made again, and the unchanged file keeps its version.
  fs::remove(Live() / "same.bin.zip");
  // The copy is rebuilt from the game folder, but its version stays 3 because the content matches
  // the manifest.
  ASSERT_EQ(Build(6).exitCode, 0);
  EXPECT_EQ(Published().at(u"same.bin").Version, 3u);
  EXPECT_EQ(Decode(Live() / "same.bin.zip"), "same");
}

TEST_F(RivuPatchTest, ChangedFilesNeedAHigherVersion) {
  dir_.Write("game/a.bin", "one");
  ASSERT_EQ(Build(4).exitCode, 0);
  // Rebuilding with the already published version fails even though no file changed.
  EXPECT_EQ(Build(4).exitCode, 1);  // the same version again, even with nothing changed
  // The manifest bytes are saved so the test can show that the rejected builds below leave it
  // byte-for-byte as it was.
  const std::string manifest = ReadFileBytes(ManifestFile());
  dir_.Write("game/a.bin", "two");
  // Both a lower version (3) and an equal version (4) are refused with the same message once a
  // file has changed.
  for (uint32_t version : {3u, 4u}) {
    const ToolStreams r = Build(version);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("not above the published version 4"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFileBytes(ManifestFile()), manifest);
  EXPECT_EQ(Decode(Live() / "a.bin.zip"), "one");
}

TEST_F(RivuPatchTest, AFailedBuildLeavesThePublishedTreeAsItWas) {
  dir_.Write("game/a.bin", "one");
  dir_.Write("game/b.bin", "one");
  ASSERT_EQ(Build(1).exitCode, 0);
  const std::string manifest = ReadFileBytes(ManifestFile());

  // The second build changes a.bin and adds sub/c.bin, whose folder cannot be made. On one
  // thread the larger a.bin comes first: its old content is already kept for its delta when
  // c.bin fails.
  dir_.Write("game/a.bin", "two, and longer");
  dir_.Write("game/sub/c.bin", "three");
  // A plain file sits where the folder `sub` would have to be created, so adding sub/c.bin is
  // bound to fail.
  dir_.Write("srv/zv/live/sub", "a file where the folder should be");
  // Snapshots both the output root and its sibling history folder, so Unchanged can later prove
  // that nothing in either was touched.
  const TreesAsTheyWere published({dir_.path() / "srv", dir_.path() / "srv.rivu-history"});
  const ToolStreams r = RunPatch({"build", "--threads", "1", "--version", "2", Game().string(),
                                  (dir_.path() / "srv").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("sub"), std::string::npos) << r.err;
  EXPECT_TRUE(published.Unchanged());
  EXPECT_EQ(ReadFileBytes(ManifestFile()), manifest);
  EXPECT_EQ(Decode(Live() / "a.bin.zip"), "one");  // not replaced before everything was ready
  // No temporary file named with ".rivu-tmp-" may survive a failed build anywhere under the live
  // folder.
  for (const auto& entry : fs::recursive_directory_iterator(Live())) {
    EXPECT_EQ(entry.path().filename().string().find(".rivu-tmp-"), std::string::npos)
        << entry.path();
  }
}

TEST_F(RivuPatchTest, SymbolicLinksInTheGameFolderAreSkippedAndSaidSo) {
  dir_.Write("game/real.txt", "published");
  dir_.Write("outside/secret.txt", "never published");
  fs::create_directories(dir_.path() / "outside/dir");
  dir_.Write("outside/dir/inner.txt", "never published either");
  // One link points at a file and the other at a folder, both outside the game folder, so
  // publishing either would expose content from outside it.
  fs::create_symlink(dir_.path() / "outside/secret.txt", Game() / "leak.txt");
  fs::create_symlink(dir_.path() / "outside/dir", Game() / "linked");
  const ToolStreams r = Build(1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Links are reported on standard error with their full path and the build still succeeds with
  // exit 0.
  EXPECT_NE(r.err.find("skipped \"" + (Game() / "leak.txt").string() + "\": a symbolic link"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("linked\": a symbolic link"), std::string::npos) << r.err;
  const ManifestEntries entries = Published();
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.count(u"real.txt"), 1u);
  EXPECT_FALSE(fs::exists(Live() / "leak.txt.zip"));
  // The linked folder is not followed, so nothing from inside it appears in the live folder.
  EXPECT_FALSE(fs::exists(Live() / "linked"));
}

TEST_F(RivuPatchTest, LeftoverTemporariesAreSweptAndNamesAreChecked) {
  dir_.Write("game/a.bin", "one");
  // A leftover whose name follows the temporary pattern sits in a nested folder, and it must be
  // removed by the next successful build.
  dir_.Write("srv/zv/live/deep/.x.zip.rivu-tmp-123-new", "left by a killed build");
  ASSERT_EQ(Build(1).exitCode, 0);
  EXPECT_FALSE(fs::exists(Live() / "deep" / ".x.zip.rivu-tmp-123-new"));

  // A '|' in a file name would clash with the manifest's field separator, so the build fails with
  // exit 1 and names the file.
  dir_.Write("game/bad|name.bin", "x");
  const ToolStreams r = Build(2);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bad|name.bin"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rivu
