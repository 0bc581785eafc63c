// The player's trusted-keys file as an update pass meets it, over a tree rivu-patch signed and
// a real nginx serves: a file from which no key can be read fails every pass with a reason
// naming the file and the line, and nothing is installed; the variants OpenSSL reads load the
// key and the signed update installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/engine_fixture.h"
#include "support/key_file_cases.h"
#include "support/run_tool.h"
#include "support/trusted_publisher.h"
#include "trust/key_files.h"

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

class TrustedKeysFileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    secret_ = MakeTrustedPublisher(keys_.path(), home_.path());
    game_.Write("Data/a.pak", "the game's data");
    game_.Write("readme.txt", "version 1\r\n");
    const ToolResult r = RunTool({RIVU_PATCH_EXE, "build", "--version", "1", "--sign", secret_,
                                  game_.str(), server_.nginx().root().string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  fs::path KeysFile() const { return home_.path() / "config/rivu/trusted-keys.pem"; }

  TempDir keys_, game_;
  std::string secret_;
};

TEST_F(TrustedKeysFileTest, AFileWithoutAReadableKeyFailsEveryPass) {
  const std::string publicPem = ReadFileBytes(keys_.path() / "public.pem");
  const std::string secretPem = ReadFileBytes(secret_);
  for (const KeyFileCase& c : UnreadableKeyFiles(publicPem, secretPem)) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(KeysFile(), c.content);
    for (const bool fullCheck : {false, true}) {
      const std::string reason = RunPass(fullCheck);
      EXPECT_EQ(outcome_.kind, FailureKind::kSignature) << reason;
      EXPECT_NE(reason.find("\"" + KeysFile().string() + "\": line " +
                            std::to_string(c.lineOrKeys) + ": "),
                std::string::npos)
          << reason;
      EXPECT_TRUE(FileContents(install_.path()).empty());
      EXPECT_EQ(StoredVersion(), -1);
    }
  }
}

TEST_F(TrustedKeysFileTest, TheVariantsOpensslReadsLoadTheKey) {
  const std::string publicPem = ReadFileBytes(keys_.path() / "public.pem");
  TempDir other;
  MakeTrustedPublisher(other.path(), other.path());
  const std::string otherPem = ReadFileBytes(other.path() / "public.pem");
  const trust::PublicKey publisher = trust::ReadSecretKeyFile(secret_).Public();
  for (const KeyFileCase& c : AcceptedKeyFiles(publicPem, otherPem)) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(KeysFile(), c.content);
    fs::remove_all(install_.path() / "Data");
    const std::vector<trust::PublicKey> trusted = Request().trustedKeys;
    EXPECT_GE(trusted.size(), c.lineOrKeys);
    EXPECT_NE(std::find(trusted.begin(), trusted.end(), publisher), trusted.end());
    EXPECT_EQ(RunPass(true), "");
    EXPECT_TRUE(outcome_.signedVersion);
    EXPECT_EQ(InstalledBytes("Data/a.pak"), "the game's data");
  }
}

}  // namespace
}  // namespace rivu::test
