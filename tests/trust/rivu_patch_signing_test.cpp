// rivu-patch keygen, build --sign and sign, run as real processes against real folders; the
// update.sig they write is checked with the library a client uses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codec/lzma_front_end.h"
#include "delta/delta_index.h"
#include "support/archive_like.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "trust/key_files.h"
#include "trust/metadata_verify.h"

namespace rivu::trust {
namespace {

namespace fs = std::filesystem;
using rivu::test::ReadFileBytes;
using rivu::test::RunTool;
using rivu::test::ToolResult;

class RivuPatchSigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("game/readme.txt", "Tessary II\n");
    std::string dll(100000, '\0');
    for (size_t i = 0; i < dll.size(); ++i) dll[i] = static_cast<char>(i * 31 % 253);
    dir_.Write("game/system/zv.dll", dll);
    dir_.Write("game/\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.map", std::string(5000, 'm'));
    ASSERT_EQ(Patch({"keygen", Key(), Pub()}).exitCode, 0);
  }

  std::string Key() const { return dir_.str() + "/signing.key"; }
  std::string Pub() const { return dir_.str() + "/signing.pub"; }
  std::string Game() const { return dir_.str() + "/game"; }
  std::string Root() const { return dir_.str() + "/srv"; }
  fs::path Live() const { return dir_.path() / "srv/zv/live"; }
  fs::path Sig() const { return Live() / "update.sig"; }

  ToolResult Patch(std::vector<std::string> args) {
    args.insert(args.begin(), RIVU_PATCH_EXE);
    return RunTool(args);
  }
  ToolResult Build(uint32_t version, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"build", "--version", std::to_string(version)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(Game());
    args.push_back(Root());
    return Patch(args);
  }

  // The update.sig verified as a client verifies it, with the key pair's public key.
  SignedMetadata Verified() {
    const VerifiedMetadata v =
        VerifySignedMetadata(ReadFileBytes(Sig()), ReadPublicKeyFile(Pub()), NowUtc());
    EXPECT_TRUE(v.check.ok()) << v.check.reason;
    return v.metadata;
  }

  // Every file of the tree but update.sig, with its content.
  std::map<std::string, std::string> TreeFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Live())) {
      if (e.is_regular_file() && e.path() != Sig())
        files[e.path().string()] = ReadFileBytes(e.path());
    }
    return files;
  }

  // What the client will check: each signed hash is that of the real file.
  void ExpectMetadataDescribesTheTree(const SignedMetadata& m) {
    EXPECT_EQ(m.manifest, HashFile((Live() / "update.crc.zip").string()));
    ASSERT_EQ(m.files.size(), 3u);
    for (const SignedFile& f : m.files) {
      std::string native = f.path;
      for (char& c : native) c = c == '\\' ? '/' : c;
      EXPECT_TRUE(f.packed) << f.path;
      EXPECT_EQ(f.installed, HashFile(Game() + "/" + native)) << f.path;
      EXPECT_EQ(f.served, HashFile((Live() / (native + ".zip")).string())) << f.path;
    }
    EXPECT_NE(m.Find("system\\zv.dll"), nullptr);
    EXPECT_NE(m.Find("\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.map"), nullptr);
  }

  rivu::test::TempDir dir_;
};

TEST_F(RivuPatchSigningTest, KeygenWritesAPairAndNeverOverwrites) {
  struct stat st {};
  ASSERT_EQ(::stat(Key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(rivu::test::RunToolOrThrow({"openssl", "pkey", "-in", Key(), "-pubout"}),
            ReadFileBytes(Pub()));
  const std::string secret = ReadFileBytes(Key());
  const ToolResult again = Patch({"keygen", Key(), dir_.str() + "/other.pub"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("never overwritten"), std::string::npos) << again.output;
  EXPECT_EQ(ReadFileBytes(Key()), secret);
  EXPECT_FALSE(fs::exists(dir_.path() / "other.pub"));
  EXPECT_EQ(Patch({"keygen", Key()}).exitCode, 2);
}

TEST_F(RivuPatchSigningTest, BuildSignsAndSignRenewsWithoutTouchingTheTree) {
  const ToolResult built = Build(4, {"--sign", Key(), "--expires", "10"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  const SignedMetadata first = Verified();
  EXPECT_EQ(first.version, 4u);
  ExpectMetadataDescribesTheTree(first);
  const auto expiresIn = [](const SignedMetadata& m) {
    return std::chrono::duration_cast<std::chrono::hours>(m.expires - NowUtc()).count();
  };
  EXPECT_NEAR(expiresIn(first), 10 * 24, 1);

  // Re-signing: a new expiry, the same content, and not a byte of the tree changed.
  const auto tree = TreeFiles();
  const ToolResult renewed = Patch({"sign", "--expires", "2", Key(), Root()});
  ASSERT_EQ(renewed.exitCode, 0) << renewed.output;
  EXPECT_NE(renewed.output.find("3 files, 0 decoded"), std::string::npos) << renewed.output;
  SignedMetadata second = Verified();
  EXPECT_NEAR(expiresIn(second), 2 * 24, 1);
  second.expires = first.expires;
  EXPECT_EQ(second, first);
  EXPECT_EQ(TreeFiles(), tree);

  // Without the old update.sig the installed hashes come from decoding the served copies.
  fs::remove(Sig());
  const ToolResult fromScratch = Patch({"sign", Key(), Root()});
  ASSERT_EQ(fromScratch.exitCode, 0) << fromScratch.output;
  EXPECT_NE(fromScratch.output.find("3 files, 3 decoded"), std::string::npos);
  SignedMetadata third = Verified();
  EXPECT_NEAR(expiresIn(third), 30 * 24, 1);
  third.expires = first.expires;
  EXPECT_EQ(third, first);
  EXPECT_EQ(TreeFiles(), tree);
}

TEST_F(RivuPatchSigningTest, SignRefusesAServedFileThatIsNotTheManifestsOne) {
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  const std::string before = ReadFileBytes(Sig());
  // A valid compressed file, but of other content.
  const fs::path other = dir_.Write("other.txt", "Tessary III\n");
  TLzmaFrontEnd().RunCommand({"e", other.string(), (Live() / "readme.txt.zip").string()});
  const ToolResult r = Patch({"sign", Key(), Root()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("readme.txt.zip"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFileBytes(Sig()), before);
  // A missing one.
  fs::remove(Live() / "system/zv.dll.zip");
  EXPECT_EQ(Patch({"sign", Key(), Root()}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Sig()), before);
}

TEST_F(RivuPatchSigningTest, SigningNeedsAPrivateKeyFile) {
  ASSERT_EQ(Build(1).exitCode, 0);
  ASSERT_EQ(::chmod(Key().c_str(), 0644), 0);
  const ToolResult open = Patch({"sign", Key(), Root()});
  EXPECT_EQ(open.exitCode, 1);
  EXPECT_NE(open.output.find("chmod 600"), std::string::npos) << open.output;
  EXPECT_EQ(Build(2, {"--sign", Pub()}).exitCode, 1);  // a public key cannot sign
  EXPECT_FALSE(fs::exists(Sig()));
  EXPECT_EQ(Build(2, {"--sign", Key(), "--expires", "0"}).exitCode, 2);
  EXPECT_EQ(Patch({"sign", "--expires", "3651", Key(), Root()}).exitCode, 2);
  const ToolResult threads = Patch({"sign", "--threads", "0", Key(), Root()});
  EXPECT_EQ(threads.exitCode, 2);
  EXPECT_NE(threads.output.find("--threads needs a number from 1 to 256"), std::string::npos)
      << threads.output;
  const ToolResult unsignedExpiry = Build(2, {"--expires", "5"});
  EXPECT_EQ(unsignedExpiry.exitCode, 1);
  EXPECT_NE(unsignedExpiry.output.find("--sign"), std::string::npos) << unsignedExpiry.output;
}

// Several keys sign one tree, each once, with a bound on their number.
TEST_F(RivuPatchSigningTest, EveryKeyGivenSignsOnce) {
  const std::string key2 = dir_.str() + "/next.key";
  ASSERT_EQ(Patch({"keygen", key2, dir_.str() + "/next.pub"}).exitCode, 0);
  const std::string id1 = ReadSecretKeyFile(Key()).Public().Id();
  const std::string id2 = ReadSecretKeyFile(key2).Public().Id();
  auto signatureLines = [&] {
    std::string lines;
    const std::string document = ReadFileBytes(Sig());
    for (size_t at = document.find("\nsignature "); at != std::string::npos;
         at = document.find("\nsignature ", at + 1)) {
      lines += document.substr(at + 11, 16) + ";";
    }
    return lines;
  };
  ASSERT_EQ(Build(1, {"--sign", key2, "--sign", Key()}).exitCode, 0);
  EXPECT_EQ(signatureLines(), id2 + ";" + id1 + ";");
  ExpectMetadataDescribesTheTree(Verified());
  ASSERT_EQ(Patch({"sign", Key(), key2, Root()}).exitCode, 0);
  EXPECT_EQ(signatureLines(), id1 + ";" + id2 + ";");

  const std::string before = ReadFileBytes(Sig());
  const ToolResult twice = Patch({"sign", Key(), key2, Key(), Root()});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.output.find("give each key once"), std::string::npos) << twice.output;
  std::vector<std::string> seventeen = {"sign"};
  for (int i = 0; i < 17; ++i) seventeen.push_back(Key());
  seventeen.push_back(Root());
  const ToolResult tooMany = Patch(seventeen);
  EXPECT_EQ(tooMany.exitCode, 1);
  EXPECT_NE(tooMany.output.find("at most 16"), std::string::npos) << tooMany.output;
  EXPECT_EQ(Build(1, {"--sign", key2, "--sign", key2}).exitCode, 1);
  EXPECT_EQ(ReadFileBytes(Sig()), before);
}

TEST_F(RivuPatchSigningTest, UnsignedBuildRefusesASignedTree) {
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  const auto tree = TreeFiles();
  dir_.Write("game/readme.txt", "changed\n");
  const ToolResult r = Build(2);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("update.sig"), std::string::npos) << r.output;
  EXPECT_EQ(TreeFiles(), tree);
}

// The fingerprint folds 32-byte rows together, so swapping two rows keeps it: the build must
// not keep the old compressed copy on the fingerprint's word when it signs.
TEST_F(RivuPatchSigningTest, SignedBuildDoesNotTrustTheFingerprintForContent) {
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  std::string dll = ReadFileBytes(Game() + "/system/zv.dll");
  std::swap_ranges(dll.begin(), dll.begin() + 32, dll.begin() + 64);
  dir_.Write("game/system/zv.dll", dll);
  const ToolResult r = Build(2, {"--sign", Key()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const SignedMetadata m = Verified();
  ExpectMetadataDescribesTheTree(m);
  const fs::path decoded = dir_.path() / "decoded";
  TLzmaFrontEnd().RunCommand({"d", (Live() / "system/zv.dll.zip").string(), decoded.string()});
  EXPECT_EQ(ReadFileBytes(decoded), dll);
}

// A build stopped between renaming the manifest and update.sig into place (killed there through
// a hook) leaves a tree whose update.sig does not cover its manifest. The next build or signing
// finishes the switch with the update.sig the stopped build had staged; without it, a build
// says what to run, and a signing signs the tree anew.
TEST_F(RivuPatchSigningTest, TheNextRunFinishesASwitchStoppedBeforeTheSignature) {
  struct Case {
    const char* name;
    bool stagedGone;  // the staged update.sig removed after the kill
    std::vector<std::string> next;
    int exitCode;
    std::string said;
    uint32_t version;  // the version update.sig then names
  } cases[] = {
      {"the same build again", false, {"build", "--version", "2"}, 0, "is complete now", 2},
      {"a higher build", false, {"build", "--version", "3"}, 0, "version 3 published", 3},
      {"a signing", false, {"sign"}, 0, "switch is finished now", 2},
      {"the same merge again", false, {"merge", "--version", "2"}, 0, "is complete now", 2},
      {"the same build, the staged update.sig gone",
       true,
       {"build", "--version", "2"},
       1,
       "rivu-patch sign SECRET_KEY_FILE... " + Root(),
       1},
      {"a signing, the staged update.sig gone", true, {"sign"}, 0, "signed anew", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Root());
    dir_.Write("game/readme.txt", "Tessary II\n");
    ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
    dir_.Write("game/readme.txt", "Tessary II, version 2\n");
    // The stopped run is a build, or the merge of a build of one shard.
    const bool merge = c.next[0] == "merge";
    if (merge) {
      ASSERT_EQ(Build(2, {"--sign", Key(), "--shard", "0/1"}).exitCode, 0);
    }
    const ToolResult killed = rivu::test::RunShellCommand(
        "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD='" RIVU_CALL_HOOK_LIB
        "' RIVU_HOOK_CALL=rename RIVU_HOOK_NAME=/zv/live/update.sig RIVU_HOOK_RUN='kill -KILL "
        "$PPID' '" RIVU_PATCH_EXE "' " +
        std::string(merge ? "merge" : "build") + " --version 2 --sign '" + Key() + "' '" + Game() +
        "' '" + Root() + "' 2>&1");
    ASSERT_NE(killed.exitCode, 0) << killed.output;
    // The manifest is version 2's, update.sig still version 1's: every player refuses this.
    const VerifiedMetadata stopped =
        VerifySignedMetadata(ReadFileBytes(Sig()), ReadPublicKeyFile(Pub()), NowUtc());
    ASSERT_TRUE(stopped.check.ok()) << stopped.check.reason;
    ASSERT_EQ(stopped.metadata.version, 1u);
    ASSERT_NE(stopped.metadata.manifest, HashFile((Live() / "update.crc.zip").string()));
    if (c.stagedGone) {
      for (const auto& e : fs::directory_iterator(Live())) {
        if (e.path().filename().string().starts_with(".update.sig.")) fs::remove(e.path());
      }
    }
    if (c.version == 3) dir_.Write("game/readme.txt", "Tessary II, version 3\n");
    std::vector<std::string> next = c.next;
    if (next[0] != "sign") {
      next.insert(next.end(), {"--sign", Key(), Game(), Root()});
    } else {
      next.insert(next.end(), {Key(), Root()});
    }
    const auto tree = TreeFiles();
    const ToolResult r = Patch(next);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    if (c.exitCode != 0) {
      EXPECT_EQ(TreeFiles(), tree);
      continue;
    }
    const SignedMetadata m = Verified();
    EXPECT_EQ(m.version, c.version);
    EXPECT_EQ(m.manifest, HashFile((Live() / "update.crc.zip").string()));
    EXPECT_FALSE(fs::exists(dir_.path() / "srv" / ".rivu-shards"));
  }
}

// Signing a tree with none of the keys that signed it locks out every player who trusts only
// those: refused, naming them, unless --drop-keys says so. Keeping one of them is enough.
TEST_F(RivuPatchSigningTest, SigningWithNoneOfTheTreesKeysNeedsDropKeys) {
  const std::string b = dir_.str() + "/b.key", c = dir_.str() + "/c.key";
  ASSERT_EQ(Patch({"keygen", b, dir_.str() + "/b.pub"}).exitCode, 0);
  ASSERT_EQ(Patch({"keygen", c, dir_.str() + "/c.pub"}).exitCode, 0);
  const std::string idA = ReadSecretKeyFile(Key()).Public().Id();
  const std::string idB = ReadSecretKeyFile(b).Public().Id();
  const std::string idC = ReadSecretKeyFile(c).Public().Id();
  struct Case {
    const char* name;
    std::vector<std::string> command;  // before the folders
    int exitCode;
    std::vector<std::string> signers;  // afterwards
  } cases[] = {
      {"build with C", {"build", "--version", "2", "--sign", c}, 1, {idA, idB}},
      {"sign with C", {"sign", c}, 1, {idA, idB}},
      {"build with C, dropping keys",
       {"build", "--version", "2", "--sign", c, "--drop-keys"},
       0,
       {idC}},
      {"sign with C, dropping keys", {"sign", "--drop-keys", c}, 0, {idC}},
      {"build with B and C (control)",
       {"build", "--version", "2", "--sign", b, "--sign", c},
       0,
       {idB, idC}},
      {"sign with A (control)", {"sign", Key()}, 0, {idA}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(Root());
    dir_.Write("game/readme.txt", "Tessary II\n");
    ASSERT_EQ(Build(1, {"--sign", Key(), "--sign", b}).exitCode, 0);
    dir_.Write("game/readme.txt", "Tessary II, version 2\n");
    std::vector<std::string> args = k.command;
    if (args[0] == "build") args.push_back(Game());
    args.push_back(Root());
    const std::string before = ReadFileBytes(Sig());
    const auto tree = TreeFiles();
    const ToolResult r = Patch(args);
    EXPECT_EQ(r.exitCode, k.exitCode) << r.output;
    std::vector<std::string> signers;
    std::string document = ReadFileBytes(Sig());
    for (size_t at = document.find("\nsignature "); at != std::string::npos;
         at = document.find("\nsignature ", at + 1)) {
      signers.push_back(document.substr(at + 11, 16));
    }
    EXPECT_EQ(signers, k.signers);
    if (k.exitCode != 0) {
      EXPECT_NE(r.output.find(idA + ", " + idB), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("--drop-keys"), std::string::npos) << r.output;
      EXPECT_EQ(ReadFileBytes(Sig()), before);
      EXPECT_EQ(TreeFiles(), tree);
    } else if (k.signers == std::vector<std::string>{idC}) {
      EXPECT_NE(r.output.find(idA + ", " + idB), std::string::npos) << r.output;
    }
  }
}

// A tree with deltas: build --sign lists the index and each delta it names (plain, the hash of
// the file as it lies), sign lists them again, and a delta that is not what the index says is
// refused rather than signed.
TEST_F(RivuPatchSigningTest, SignedTreesListTheirDeltas) {
  const std::string v1 = rivu::test::MakeArchiveLike(1 << 20, 5).bytes;
  dir_.Write("game/data/big.pak", v1);
  ASSERT_EQ(Build(1, {"--sign", Key()}).exitCode, 0);
  // No delta yet: nothing more than the manifest's files is signed.
  EXPECT_EQ(Verified().files.size(), 4u);
  std::string v2 = v1;
  v2.replace(300000, 4096, rivu::test::MakeFreshBytes(4096, 6));
  dir_.Write("game/data/big.pak", v2);
  const ToolResult built = Build(2, {"--sign", Key()});
  ASSERT_EQ(built.exitCode, 0) << built.output;

  const SignedMetadata m = Verified();
  std::vector<std::string> expected = {"update.delta"};
  const std::optional<rivu::delta::DeltaIndex> index =
      rivu::delta::LoadDeltaIndex((Live() / "update.delta").string());
  ASSERT_TRUE(index);
  ASSERT_EQ(index->entries().size(), 1u);
  const std::string name = index->entries().begin()->second.name;
  expected.push_back(".rivu-delta\\data\\big.pak\\" + name);
  ASSERT_EQ(m.files.size(), 4u + expected.size());
  for (const std::string& path : expected) {
    const SignedFile* f = m.Find(path);
    ASSERT_NE(f, nullptr) << path;
    std::string native = path;
    for (char& c : native) c = c == '\\' ? '/' : c;
    EXPECT_FALSE(f->packed);
    EXPECT_EQ(f->installed, HashFile((Live() / native).string())) << path;
    EXPECT_EQ(f->served, f->installed) << path;
  }

  // Signing again lists the same.
  ASSERT_EQ(Patch({"sign", Key(), Root()}).exitCode, 0);
  SignedMetadata again = Verified();
  again.expires = m.expires;
  EXPECT_EQ(again, m);

  // A delta of another size than the index gives is not signed.
  const std::string before = ReadFileBytes(Sig());
  const fs::path delta = Live() / ".rivu-delta/data/big.pak" / name;
  dir_.Write(fs::relative(delta, dir_.path()).string(), ReadFileBytes(delta) + "x");
  const ToolResult refused = Patch({"sign", Key(), Root()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find(name), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFileBytes(Sig()), before);
}

}  // namespace
}  // namespace rivu::trust
