// The trusted keys: those compiled in plus those in the player's configuration folder.
#include "trust/trusted_keys.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/key_file_cases.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "trust/key_files.h"

namespace rivu::trust {
namespace {

TEST(TrustedKeysTest, CompiledInKeysAreTheConfiguredFile) {
  // Whatever RIVU_TRUSTED_KEYS this build was given is carried byte for byte and loads (none
  // by default).
  const std::string configured = RIVU_TRUSTED_KEYS_FILE;
  if (configured.empty()) {
    EXPECT_TRUE(CompiledInTrustedKeysPem().empty());
  } else {
    EXPECT_EQ(CompiledInTrustedKeysPem(), test::ReadFileBytes(configured));
    EXPECT_FALSE(PublicKeysFromPem(CompiledInTrustedKeysPem()).empty());
  }
  EXPECT_NO_THROW(PublicKeysFromPem(CompiledInTrustedKeysPem()));
}

TEST(TrustedKeysTest, UserFileBesideTheSettings) {
  test::TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", dir.str() + "/cfg");
  EXPECT_EQ(UserTrustedKeysPath(), dir.str() + "/cfg/rivu/trusted-keys.pem");
  const size_t compiledIn = PublicKeysFromPem(CompiledInTrustedKeysPem()).size();
  EXPECT_EQ(TrustedKeys().size(), compiledIn);  // no file: only the compiled-in ones

  const SecretKey a = SecretKey::Generate();
  const SecretKey b = SecretKey::Generate();
  dir.Write("cfg/rivu/trusted-keys.pem", "# a and b, a twice\n" + PublicKeyToPem(a.Public()) +
                                             PublicKeyToPem(b.Public()) +
                                             PublicKeyToPem(a.Public()));
  const std::vector<PublicKey> keys = TrustedKeys();
  ASSERT_EQ(keys.size(), compiledIn + 2);
  EXPECT_EQ(keys[compiledIn], a.Public());
  EXPECT_EQ(keys[compiledIn + 1], b.Public());
}

TEST(TrustedKeysTest, HomeWithoutXdgConfig) {
  test::TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv home("HOME", dir.str());
  EXPECT_EQ(UserTrustedKeysPath(), dir.str() + "/.config/rivu/trusted-keys.pem");
}

TEST(TrustedKeysTest, BrokenUserFileFailsRatherThanTrustingNothing) {
  test::TempDir dir;
  const std::string broken =
      dir.Write("keys.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
          .string();
  EXPECT_THROW(LoadTrustedKeys(broken), Error);
  EXPECT_THROW(LoadTrustedKeys(dir.str()), Error);  // a folder where the file should be
  EXPECT_NO_THROW(LoadTrustedKeys(dir.str() + "/absent.pem"));
}

// A trusted-keys file that exists yields at least one key, or its refusal names the file and
// the line at fault: a file that cannot be read never passes for an empty one.
TEST(TrustedKeysTest, AnExistingFileYieldsKeysOrNamesTheLineAtFault) {
  test::TempDir dir;
  const SecretKey a = SecretKey::Generate();
  const SecretKey b = SecretKey::Generate();
  const std::string path = dir.str() + "/trusted-keys.pem";
  for (const test::KeyFileCase& c :
       test::UnreadableKeyFiles(PublicKeyToPem(a.Public()), SecretKeyToPem(a))) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, c.content);
    try {
      LoadTrustedKeys(path);
      ADD_FAILURE() << "read without a word";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("\"" + path + "\": line " + std::to_string(c.lineOrKeys) + ": "),
                std::string::npos)
          << message;
    }
  }
  const size_t compiledIn =
      CompiledInTrustedKeysPem().empty() ? 0 : PublicKeysFromPem(CompiledInTrustedKeysPem()).size();
  for (const test::KeyFileCase& c :
       test::AcceptedKeyFiles(PublicKeyToPem(a.Public()), PublicKeyToPem(b.Public()))) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, c.content);
    const std::vector<PublicKey> keys = LoadTrustedKeys(path);
    ASSERT_EQ(keys.size(), compiledIn + c.lineOrKeys);
    EXPECT_EQ(keys[compiledIn], a.Public());
    if (c.lineOrKeys == 2) {
      EXPECT_EQ(keys[compiledIn + 1], b.Public());
    }
  }
}

// The build runs the same reading on the file compiled in and stops on a file it cannot read.
TEST(TrustedKeysTest, TheBuildsCheckRefusesWhatTheLauncherCannotRead) {
  test::TempDir dir;
  const SecretKey a = SecretKey::Generate();
  const SecretKey b = SecretKey::Generate();
  const std::string path = dir.str() + "/keys.pem";
  for (const test::KeyFileCase& c :
       test::UnreadableKeyFiles(PublicKeyToPem(a.Public()), SecretKeyToPem(a))) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, c.content);
    const test::ToolResult r = test::RunTool({RIVU_CHECK_TRUSTED_KEYS_EXE, path});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("\"" + path + "\": line " + std::to_string(c.lineOrKeys) + ": "),
              std::string::npos)
        << r.output;
  }
  for (const test::KeyFileCase& c :
       test::AcceptedKeyFiles(PublicKeyToPem(a.Public()), PublicKeyToPem(b.Public()))) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, c.content);
    const test::ToolResult r = test::RunTool({RIVU_CHECK_TRUSTED_KEYS_EXE, path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(a.Public().Id()), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace rivu::trust
