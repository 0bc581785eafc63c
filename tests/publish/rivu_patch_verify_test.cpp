// rivu-patch verify and status, run as real processes against real trees: a published tree
// read from its folder and through a real nginx, whole and spoilt in each way a served tree
// goes wrong; every problem is named by its file, and only a whole tree passes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/archive_like.h"
#include "support/nginx_server.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/trusted_publisher.h"
#include "trust/key_files.h"
#include "trust/utc_time.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolResult;

// The name of the one delta of `file` in the live folder `live`.
std::string DeltaOf(const fs::path& live, const std::string& file) {
  for (const auto& entry : fs::directory_iterator(live / ".rivu-delta" / file)) {
    return entry.path().filename().string();
  }
  return {};
}

// One tree published twice (so that it has deltas) and signed, kept pristine; each case works
// on a copy of it.
class RivuPatchVerifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const fs::path game = dir_->path() / "game";
    Run({"keygen", Secret(), Public()});
    WriteGame(1);
    Publish(1, {"--sign", Secret()});
    // The signed tree of version 1, for the case of a signature over another manifest.
    fs::copy(Pristine() / "zv/live/update.sig", dir_->path() / "v1.sig");
    fs::copy(Pristine() / "zv/live/readme.txt.zip", dir_->path() / "v1-readme.txt.zip");
    WriteGame(2);
    Publish(2, {"--sign", Secret()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path Pristine() { return dir_->path() / "srv"; }
  static std::string Secret() { return (dir_->path() / "secret.pem").string(); }
  static std::string Public() { return (dir_->path() / "public.pem").string(); }

  static ToolResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), RIVU_PATCH_EXE);
    return test::RunTool(args);
  }
  static void WriteGame(int version) {
    const fs::path game = dir_->path() / "game";
    fs::remove_all(game);
    dir_->Write("game/TessaryII.exe", "launcher " + std::to_string(version));
    dir_->Write("game/system/zv.bin", "marker");
    // An archive that changes a little: a delta pays for it.
    std::string archive = test::MakeArchiveLike(256 << 10, 3).bytes;
    if (version > 1) archive.replace(archive.size() / 2, 13, "changed in 2\n");
    dir_->Write("game/data/f0.bin", archive);
    dir_->Write("game/data/f1.bin", test::NumberedLines("same", 2000));
    dir_->Write("game/readme.txt", "Tessary II, version " + std::to_string(version) + "\n");
  }
  static void Publish(int version, std::vector<std::string> extra) {
    std::vector<std::string> args = {"build", "--quiet", "--version", std::to_string(version)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((dir_->path() / "game").string());
    args.push_back(Pristine().string());
    const ToolResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // A copy of the pristine server root at `root`.
  static void CopyTree(const fs::path& root) {
    fs::create_directories(root);
    fs::copy(Pristine(), root, fs::copy_options::recursive);
  }
  static TempDir* dir_;
};

TempDir* RivuPatchVerifyTest::dir_ = nullptr;

struct SpoilCase {
  std::string name;
  // Spoils the live folder (SERVER_ROOT/zv/live) of a copy.
  std::function<void(const fs::path& live)> spoil;
  // What the output must name.
  std::vector<std::string> named;
  bool quickSees = true;  // --quick finds it too
};

std::vector<SpoilCase> SpoilCases(const std::string& secret, const std::string& publicKey,
                                  const fs::path& v1Sig) {
  return {
      {"damaged copy",
       [](const fs::path& live) {
         std::string bytes = ReadFileBytes(live / "data/f0.bin.zip");
         bytes[bytes.size() / 2] ^= 0x55;
         test::WriteFileBytes(live / "data/f0.bin.zip", bytes);
       },
       {"problem: data\\f0.bin: \"data\\f0.bin.zip\" is not the signed copy (SHA-256 "},
       false},
      {"missing file",
       [](const fs::path& live) { fs::remove(live / "readme.txt.zip"); },
       {"problem: readme.txt: \"readme.txt.zip\" missing"}},
      {"missing delta",
       [](const fs::path& live) {
         fs::remove(live / ".rivu-delta/data/f0.bin" / DeltaOf(live, "data/f0.bin"));
       },
       {"problem: .rivu-delta\\data\\f0.bin\\", ": missing"}},
      {"delta of another size",
       [](const fs::path& live) {
         const fs::path delta = live / ".rivu-delta/data/f0.bin" / DeltaOf(live, "data/f0.bin");
         test::WriteFileBytes(delta, ReadFileBytes(delta) + "x");
       },
       {"problem: .rivu-delta\\data\\f0.bin\\", " bytes the index says"}},
      {"signature over another manifest",
       [v1Sig](const fs::path& live) {
         fs::copy_file(v1Sig, live / "update.sig", fs::copy_options::overwrite_existing);
       },
       {"problem: update.sig: does not cover this update.crc.zip: "}},
      {"expired signature",
       [secret, publicKey](const fs::path& live) {
         test::Resign(
             live / "update.sig", secret, trust::ReadPublicKeyFile(publicKey),
             [](trust::SignedMetadata& m) { m.expires = trust::NowUtc() - std::chrono::hours(1); });
       },
       {"problem: update.sig: expired at "}},
      {"unsigned",
       [](const fs::path& live) { fs::remove(live / "update.sig"); },
       {"problem: update.sig: missing: a player that trusts a key refuses an unsigned tree"}},
  };
}

// Every spoilt tree fails, naming what is wrong, read from the folder and through nginx, in
// full and (where sizes show it) with --quick; the whole tree passes both ways.
TEST_F(RivuPatchVerifyTest, NamesEveryProblemLocallyAndThroughNginx) {
  TempDir stale;
  // A web server whose copy of one file is not the tree's (a stale cache, a half-done sync).
  const std::string staleCopy = (dir_->path() / "v1-readme.txt.zip").string();
  test::NginxServer nginx("location = /stale/zv/live/readme.txt.zip { alias " + staleCopy + "; }");
  const auto verify = [&](const std::string& where, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"verify", "--key", Public()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(where);
    return Run(args);
  };

  // The whole tree.
  CopyTree(nginx.root() / "good");
  for (const std::string& where : {Pristine().string(), nginx.base_url() + "/good/zv/live"}) {
    for (const bool quick : {false, true}) {
      const ToolResult r =
          verify(where, quick ? std::vector<std::string>{"--quick"} : std::vector<std::string>{});
      EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.output;
      EXPECT_NE(r.output.find("a player would install this tree"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("  version 2\n"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("signed by 1 key: "), std::string::npos) << r.output;
      EXPECT_NE(r.output.find(" (verified)"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("5 files, 1 delta checked"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("problem:"), std::string::npos) << r.output;
    }
  }

  int n = 0;
  for (const SpoilCase& c : SpoilCases(Secret(), Public(), dir_->path() / "v1.sig")) {
    const std::string folder = "case" + std::to_string(n++);
    const fs::path local = stale.path() / folder;
    CopyTree(local);
    c.spoil(local / "zv/live");
    CopyTree(nginx.root() / folder);
    c.spoil(nginx.root() / folder / "zv/live");
    for (const std::string& where :
         {local.string(), nginx.base_url() + "/" + folder + "/zv/live"}) {
      for (const bool quick : {false, true}) {
        if (quick && !c.quickSees) continue;
        const ToolResult r =
            verify(where, quick ? std::vector<std::string>{"--quick"} : std::vector<std::string>{});
        EXPECT_EQ(r.exitCode, 1) << c.name << " " << where << "\n" << r.output;
        for (const std::string& text : c.named) {
          EXPECT_NE(r.output.find(text), std::string::npos)
              << c.name << " " << where << (quick ? " --quick" : "") << "\n"
              << r.output;
        }
        EXPECT_NE(r.output.find("a player would not install this tree"), std::string::npos)
            << r.output;
      }
    }
  }

  // The tree is whole, but the server hands out another copy of one file.
  CopyTree(nginx.root() / "stale");
  const ToolResult r = verify(nginx.base_url() + "/stale/zv/live");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("problem: readme.txt: \"readme.txt.zip\" is not the signed copy"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(verify(Pristine().string()).exitCode, 0);
}

// Without a signature, a copy is judged by what it decodes to: the manifest's fingerprint.
TEST_F(RivuPatchVerifyTest, AnUnsignedCopyMustDecodeToItsFingerprint) {
  TempDir work;
  CopyTree(work.path());
  const fs::path live = work.path() / "zv/live";
  fs::remove(live / "update.sig");
  // The copy of another content under this name: it decodes, to the wrong fingerprint.
  fs::copy_file(dir_->path() / "v1-readme.txt.zip", live / "readme.txt.zip",
                fs::copy_options::overwrite_existing);
  // Damaged LZMA data: it does not decode at all.
  std::string bytes = ReadFileBytes(live / "data/f1.bin.zip");
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(live / "data/f1.bin.zip", bytes);
  // No key given and none trusted here: the signature is not asked for.
  const ToolResult r =
      test::RunShellCommand("HOME=" + work.str() + " XDG_CONFIG_HOME=" + work.str() + "/config " +
                            RIVU_PATCH_EXE + " verify " + work.str() + " 2>&1");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("not signed (no update.sig)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("problem: readme.txt: \"readme.txt.zip\" decodes to fingerprint "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("problem: data\\f1.bin: \"data\\f1.bin.zip\" does not decode: "),
            std::string::npos)
      << r.output;
}

// A signature that a player accepts today but that runs out within --days: a warning, exit 3.
TEST_F(RivuPatchVerifyTest, WarnsOfAnExpiryWithinDays) {
  TempDir work;
  CopyTree(work.path());
  ASSERT_EQ(Run({"sign", "--expires", "2", Secret(), work.str()}).exitCode, 0);
  const ToolResult soon = Run({"verify", "--key", Public(), work.str()});
  EXPECT_EQ(soon.exitCode, 3) << soon.output;
  EXPECT_NE(soon.output.find("warning: update.sig: expires at "), std::string::npos) << soon.output;
  EXPECT_NE(soon.output.find("within 7 days"), std::string::npos) << soon.output;
  const ToolResult later = Run({"verify", "--days", "1", "--key", Public(), work.str()});
  EXPECT_EQ(later.exitCode, 0) << later.output;
}

// status: what is published, from the folder.
TEST_F(RivuPatchVerifyTest, StatusShowsWhatIsPublished) {
  const ToolResult r = Run({"status", Pristine().string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  for (const char* text :
       {"version   2\n", "files     5 files, ", "signed    by 1 key: ", "expires   ", " days)\n",
        "deltas    1 delta, ", "  data\\f0.bin from ", "history   ", ".rivu-history: "}) {
    EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
  }
}

}  // namespace
}  // namespace rivu
