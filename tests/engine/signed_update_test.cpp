// Updates signed by the publisher and checked by a launcher that trusts the publisher's key:
// one attack suite over real files and a real nginx. A signed tree is built by rivu-patch;
// every attack fails the pass, leaves the installation byte for byte as it was and records
// nothing. Without a trusted key the launcher behaves as it always did (the other engine
// tests); over HTTPS the certificate is checked against a CA.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "app/state/launcher_settings.h"
#include "hostile/mirror_server.h"
#include "manifest/fingerprint.h"
#include "platform/registry.h"
#include "support/archive_like.h"
#include "support/engine_fixture.h"
#include "support/fingerprint_of_bytes.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/test_ca.h"
#include "support/trusted_publisher.h"
#include "trust/ed25519.h"
#include "trust/key_files.h"
#include "trust/metadata_verify.h"
#include "trust/signed_metadata.h"
#include "trust/utc_time.h"
#include "update/transport/transport.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

class SignedUpdateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    secret_ = MakeTrustedPublisher(keys_.path(), home_.path());
    std::string pak;
    for (int i = 0; i < 400; ++i) pak += "cell " + std::to_string(i * 104729) + ";";
    v1_ = {{"Data/a.pak", pak}, {"readme.txt", "version 1\r\n"}, {"system/zv.bin", "marker"}};
  }

  fs::path Live() { return server_.nginx().root() / "zv/live"; }

  // Publishes `files` as version `version`, signed with `key` (the trusted one by default).
  void PublishSigned(const Files& files, uint32_t version, const std::string& key = "") {
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    for (const auto& [path, content] : files) game_.Write(path, content);
    const ToolResult r =
        RunTool({RIVU_PATCH_EXE, "build", "--version", std::to_string(version), "--sign",
                 key.empty() ? secret_ : key, game_.str(), server_.nginx().root().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // The trusted key's signature over edited metadata, written as update.sig.
  void Resign(const std::function<void(trust::SignedMetadata&)>& edit) {
    test::Resign(Live() / "update.sig", secret_, Request().trustedKeys, edit);
  }
  // A failed pass that changed nothing and recorded nothing.
  void ExpectRefused(FailureKind kind) {
    const auto before = FileContents(install_.path());
    const int32_t version = StoredVersion();
    std::string reason = RunPass();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(outcome_.kind, kind) << reason;
    EXPECT_EQ(FileContents(install_.path()), before);
    EXPECT_EQ(StoredVersion(), version);
  }

  ShortDownloadTimeouts timeouts_{transport_};
  TempDir keys_, game_;
  std::string secret_;
  Files v1_;
};

TEST_F(SignedUpdateTest, ASignedTreeInstallsAndTheVersionIsRemembered) {
  PublishSigned(v1_, 1);
  ASSERT_EQ(RunPass(), "");
  EXPECT_TRUE(outcome_.signedVersion);
  EXPECT_EQ(InstalledBytes("Data/a.pak"), v1_["Data/a.pak"]);
  EXPECT_EQ(StoredVersion(), 1);
  EXPECT_EQ(Settings->ReadInteger(u"trusted_version"), 1);
}

TEST_F(SignedUpdateTest, TamperedFilesAreNeverPutInPlace) {
  PublishSigned(v1_, 1);
  ASSERT_EQ(RunPass(), "");
  Files v2 = v1_;
  for (int i = 0; i < 400; ++i) v2["Data/a.pak"] += "row " + std::to_string(i * 7919) + ";";
  PublishSigned(v2, 2);
  const std::string genuineZip = ReadFileBytes(Live() / "Data/a.pak.zip");
  struct Case {
    const char* name;
    std::function<void()> attack;
    FailureKind kind;
  } cases[] = {
      {"a .zip forged to the same fingerprint",
       [&] {
         server_.Tamper("Data\\a.pak", Compress(ForgedWithTheSameFingerprint(v2["Data/a.pak"])));
       },
       FailureKind::kSignature},
      {"a body that never ends",
       [&] {
         std::string endless = genuineZip;
         while (endless.size() < (8u << 20)) endless += genuineZip;
         server_.Tamper("Data\\a.pak", endless);
       },
       FailureKind::kSignature},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A version is published once: the tree the attack before left behind goes first.
    fs::remove_all(Live());
    PublishSigned(v2, 2);
    c.attack();
    ExpectRefused(c.kind);
    EXPECT_EQ(InstalledBytes("Data/a.pak"), v1_["Data/a.pak"]);
  }
  // The genuine tree installs.
  fs::remove_all(Live());
  PublishSigned(v2, 2);
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(InstalledBytes("Data/a.pak"), v2["Data/a.pak"]);
  // A forged launcher: the installation's copy of the launcher is never replaced by it.
  Files v3 = v2;
  v3["TessaryII.exe"] = "#!/bin/sh\necho the real launcher\n";
  PublishSigned(v3, 3);
  server_.Tamper("TessaryII.exe", Compress("#!/bin/sh\necho an attacker's program\n"));
  ExpectRefused(FailureKind::kSignature);
  EXPECT_FALSE(fs::exists(Installed("TessaryII.exe")));
  fs::remove_all(Live());
  PublishSigned(v3, 3);
  EXPECT_EQ(RunPass(), "");
  EXPECT_EQ(InstalledBytes("TessaryII.exe"), v3["TessaryII.exe"]);
}

// A large file is decoded while it arrives, before its checks: a forged one that decodes well
// is still never put in place, and nothing of it stays but its partial download.
TEST_F(SignedUpdateTest, AForgedLargeFileDecodedAsItArrivesIsNeverPutInPlace) {
  const Files files = {{"Data/big.bin", RandomBytes(3u << 19, 5)}};
  PublishSigned(files, 1);
  server_.Tamper("Data\\big.bin", Compress(ForgedWithTheSameFingerprint(files.at("Data/big.bin"))));
  ExpectRefused(FailureKind::kSignature);
  EXPECT_FALSE(fs::exists(Installed("Data/big.bin")));
  EXPECT_FALSE(fs::exists(Installed("Data/.big.bin.rivu-tmp-new")));
  fs::remove_all(Live());
  PublishSigned(files, 1);
  EXPECT_EQ(RunPass(), "");
  EXPECT_TRUE(InstalledBytes("Data/big.bin") == files.at("Data/big.bin"));
}

TEST_F(SignedUpdateTest, BadOrMissingSignaturesAreRefusedBeforeAnythingChanges) {
  PublishSigned(v1_, 1);
  ASSERT_EQ(RunPass(), "");
  Files v2 = v1_;
  v2["readme.txt"] = "version 2\r\n";
  TempDir stranger;
  const std::string untrusted = (stranger.path() / "secret.pem").string();
  WriteKeyPairFiles(trust::SecretKey::Generate(), untrusted,
                    (stranger.path() / "public.pem").string());
  struct Case {
    const char* name;
    std::function<void()> attack;
  } cases[] = {
      {"no signature", [&] { fs::remove(Live() / "update.sig"); }},
      {"a corrupt signature",
       [&] {
         std::string doc = ReadFileBytes(Live() / "update.sig");
         doc[doc.size() - 5] ^= 1;
         std::ofstream(Live() / "update.sig", std::ios::binary) << doc;
       }},
      {"a tampered manifest",
       [&] {
         server_.nginx().Put("zv/live/update.crc.zip",
                             Compress("readme.txt|" + FingerprintOfBytes("evil") + "|4|4|2|0\r\n"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Live());  // the tree the attack before left behind
    PublishSigned(v2, 2);
    c.attack();
    ExpectRefused(FailureKind::kSignature);
  }
  {
    // Sound but out of date: refused the same way, and told apart from a broken signature.
    SCOPED_TRACE("an expired signature");
    fs::remove_all(Live());
    PublishSigned(v2, 2);
    Resign(
        [](trust::SignedMetadata& m) { m.expires = trust::NowUtc() - std::chrono::seconds(60); });
    ExpectRefused(FailureKind::kSignatureExpired);
    EXPECT_FALSE(outcome_.installationChanged);
  }
  {
    SCOPED_TRACE("signed by a key that is not trusted");
    fs::remove_all(Live());
    PublishSigned(v2, 2, untrusted);
    ExpectRefused(FailureKind::kSignature);
  }
}

// An older signed version (a cache or mirror that has not taken the newer release) is never
// taken: a normal pass has no update yet, and a full check, which would install it, refuses it.
TEST_F(SignedUpdateTest, OlderVersionsAreNeverTakenAndMixedOnesAreRefused) {
  PublishSigned(v1_, 1);
  const fs::path saved = keys_.path() / "v1";
  fs::copy(Live(), saved, fs::copy_options::recursive);
  ASSERT_EQ(RunPass(), "");
  Files v2 = v1_;
  v2["readme.txt"] = "version 2\r\n";
  PublishSigned(v2, 2);
  ASSERT_EQ(RunPass(), "");
  ASSERT_EQ(Settings->ReadInteger(u"trusted_version"), 2);
  const std::string manifest2 = ReadFileBytes(Live() / "update.crc.zip");
  const std::string signature2 = ReadFileBytes(Live() / "update.sig");
  // No change at all, and nothing of the older version remembered.
  auto expectNothingTaken = [&] {
    EXPECT_EQ(InstalledBytes("readme.txt"), v2["readme.txt"]);
    EXPECT_EQ(StoredVersion(), 2);
    EXPECT_EQ(Settings->ReadInteger(u"trusted_version"), 2);
  };
  {
    SCOPED_TRACE("version 1 replayed after version 2: no update yet, a full check refuses it");
    fs::remove_all(Live());
    fs::copy(saved, Live(), fs::copy_options::recursive);
    const auto before = FileContents(install_.path());
    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(FileContents(install_.path()), before);
    expectNothingTaken();
    RunPass(true);
    EXPECT_EQ(outcome_.kind, FailureKind::kRollback);
    EXPECT_EQ(FileContents(install_.path()), before);
    expectNothingTaken();
  }
  {
    SCOPED_TRACE("the manifest of version 1 with the signature of version 2");
    std::ofstream(Live() / "update.sig", std::ios::binary) << signature2;
    ExpectRefused(FailureKind::kSignature);
  }
  {
    SCOPED_TRACE("the manifest of version 2 with the signature of version 1: no update yet");
    std::ofstream(Live() / "update.crc.zip", std::ios::binary) << manifest2;
    fs::copy_file(saved / "update.sig", Live() / "update.sig",
                  fs::copy_options::overwrite_existing);
    const auto before = FileContents(install_.path());
    EXPECT_EQ(RunPass(), "");
    EXPECT_EQ(FileContents(install_.path()), before);
    expectNothingTaken();
  }
}

// Without --verify a full check trusts a matching fingerprint; with it the signed SHA-256 of
// every file is compared, and a crafted file of the same fingerprint is replaced.
TEST_F(SignedUpdateTest, VerifyComparesTheSignedHashOfEveryFile) {
  PublishSigned(v1_, 1);
  ASSERT_EQ(RunPass(), "");
  const std::string forged = ForgedWithTheSameFingerprint(v1_["Data/a.pak"]);
  ASSERT_NE(forged, v1_["Data/a.pak"]);
  ASSERT_EQ(FingerprintOfBytes(forged), FingerprintOfBytes(v1_["Data/a.pak"]));
  std::ofstream(Installed("Data/a.pak"), std::ios::binary) << forged;
  EXPECT_EQ(RunPass(true), "");
  EXPECT_EQ(InstalledBytes("Data/a.pak"), forged);
  UpdateRequest verify = Request(true);
  verify.verifyHashes = true;
  EXPECT_EQ(RunPass(verify), "");
  EXPECT_EQ(InstalledBytes("Data/a.pak"), v1_["Data/a.pak"]);
}

TEST_F(SignedUpdateTest, HttpsWithTheCertificatesOfATestCa) {
  TestCa ca;
  ScopedEnv bundle("RIVU_CA_BUNDLE", ca.CaFile());
  struct Case {
    const char* name;
    TestCertificate certificate;
    FailureKind kind;    // kNone: installs
    const char* reason;  // a piece of the failure's reason
  } cases[] = {
      {"a certificate of the CA for this name", ca.Localhost(), FailureKind::kNone, ""},
      {"a certificate for another name", ca.OtherName(), FailureKind::kServerUnreachable,
       "certificate is not trusted"},
      {"a certificate the CA never signed", ca.SelfSigned(), FailureKind::kServerUnreachable,
       "certificate is not trusted"},
      // Out of date rather than untrusted: the player is told to try later.
      {"a certificate of the CA past its end", ca.Expired(), FailureKind::kSignatureExpired,
       "certificate is out of date (expired)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NginxServer tls("", NginxServer::Tls{c.certificate.certificateFile, c.certificate.keyFile});
    fs::remove_all(Live());
    PublishSigned(v1_, 1);
    fs::remove_all(tls.root() / "zv");
    fs::copy(server_.nginx().root() / "zv", tls.root() / "zv", fs::copy_options::recursive);
    ScopedEnv url("RIVU_PATCH_URL", "https://localhost:" + std::to_string(tls.port()) + "/zv/live");
    fs::remove_all(install_.path() / "Data");
    const std::string reason = RunPass(true);
    if (c.kind == FailureKind::kNone) {
      EXPECT_EQ(reason, "");
      EXPECT_EQ(InstalledBytes("Data/a.pak"), v1_["Data/a.pak"]);
    } else {
      EXPECT_EQ(outcome_.kind, c.kind) << reason;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      EXPECT_FALSE(fs::exists(Installed("Data/a.pak")));
    }
  }
}

}  // namespace
}  // namespace rivu::test
