// The trusted keys: those compiled in plus those in the player's configuration folder.
#include "trust/trusted_keys.h"

#include <gtest/gtest.h>

#include "platform/error.h"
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

}  // namespace
}  // namespace rivu::trust
