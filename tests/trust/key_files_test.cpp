// Ed25519 keys: generation, signatures, and PEM files that the openssl command line reads and
// writes too.
#include "trust/key_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace rivu::trust {
namespace {

using test::ReadFileBytes;
using test::RunToolOrThrow;

// Returns the permission bits of path with the file-type bits masked off, so the result compares
// directly with 0600. A failed stat counts as a test failure and leaves st zeroed, which gives 0
// and matches no expected mode.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Besides the wrong key and the wrong message, a one-bit flip, a signature one byte short and an
// empty signature must each return false rather than throw.
TEST(Ed25519Test, SignatureVerifiesOnlyForItsMessageAndKey) {
  const SecretKey key = SecretKey::Generate();
  const SecretKey other = SecretKey::Generate();
  const std::string message = "version 9\n";
  const std::string signature = key.Sign(message);
  ASSERT_EQ(signature.size(), kEd25519SignatureBytes);
  EXPECT_TRUE(key.Public().Verify(message, signature));
  EXPECT_FALSE(other.Public().Verify(message, signature));
  EXPECT_FALSE(key.Public().Verify("version 8\n", signature));
  std::string flipped = signature;
  flipped[10] ^= 1;
  EXPECT_FALSE(key.Public().Verify(message, flipped));
  EXPECT_FALSE(key.Public().Verify(message, signature.substr(1)));
  EXPECT_FALSE(key.Public().Verify(message, ""));
  EXPECT_NE(key.Public().Id(), other.Public().Id());
  // Every id is 16 characters long; the openssl test below shows they are the first 16 hex digits
  // of the SHA-256 of the DER public key.
  EXPECT_EQ(key.Public().Id().size(), 16u);
}

TEST(KeyFilesTest, KeyPairFilesAreWhatOpensslReads) {
  test::TempDir dir;
  const std::string secret = dir.str() + "/signing.key";
  const std::string pub = dir.str() + "/signing.pub";
  const SecretKey key = SecretKey::Generate();
  WriteKeyPairFiles(key, secret, pub);
  // The secret key file is owner-only and the public key file is world-readable; ReadSecretKeyFile
  // refuses looser modes on the secret file.
  EXPECT_EQ(ModeOf(secret), 0600u);
  EXPECT_EQ(ModeOf(pub), 0644u);

  // openssl reads the secret key as Ed25519 and derives the very public key file we wrote.
  EXPECT_NE(RunToolOrThrow({"openssl", "pkey", "-in", secret, "-noout", "-text"}).find("ED25519"),
            std::string::npos);
  // The comparison is byte-for-byte, so WriteKeyPairFiles must emit exactly the PEM that openssl
  // derives, line breaks included.
  EXPECT_EQ(RunToolOrThrow({"openssl", "pkey", "-in", secret, "-pubout"}), ReadFileBytes(pub));
  // Passing the public file back through openssl reproduces it unchanged, so it is already in
  // openssl's own output form.
  EXPECT_EQ(RunToolOrThrow({"openssl", "pkey", "-pubin", "-in", pub}), ReadFileBytes(pub));

  // The key id is the documented command line's.
  const std::string der = dir.str() + "/pub.der";
  RunToolOrThrow({"openssl", "pkey", "-pubin", "-in", pub, "-outform", "DER", "-out", der});
  // sha256sum prints the hex digest first, so the first 16 characters of its output are the
  // expected id.
  EXPECT_EQ(RunToolOrThrow({"sha256sum", der}).substr(0, 16), key.Public().Id());

  // Read back, they sign and verify as the originals.
  const SecretKey read = ReadSecretKeyFile(secret);
  const std::vector<PublicKey> publics = ReadPublicKeyFile(pub);
  ASSERT_EQ(publics.size(), 1u);
  EXPECT_EQ(publics[0], key.Public());
  EXPECT_EQ(read.Public(), key.Public());
  EXPECT_TRUE(publics[0].Verify("m", read.Sign("m")));
}

TEST(KeyFilesTest, KeysMadeByOpensslAreRead) {
  test::TempDir dir;
  const std::string secret = dir.str() + "/k.pem";
  RunToolOrThrow({"openssl", "genpkey", "-algorithm", "ed25519", "-out", secret});
  // ReadSecretKeyFile accepts only owner-only modes, so the file is narrowed first, whatever mode
  // openssl gave it.
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  const std::string pubPem = RunToolOrThrow({"openssl", "pkey", "-in", secret, "-pubout"});
  const SecretKey key = ReadSecretKeyFile(secret);
  const std::vector<PublicKey> publics = PublicKeysFromPem(pubPem);
  ASSERT_EQ(publics.size(), 1u);
  EXPECT_EQ(publics[0], key.Public());
}

TEST(KeyFilesTest, NothingIsEverOverwritten) {
  test::TempDir dir;
  const std::string secret = dir.Write("old.key", "precious").string();
  const std::string pub = dir.str() + "/new.pub";
  // The secret path already exists, so the call throws before writing anything, and the public
  // file is never created.
  EXPECT_THROW(WriteKeyPairFiles(SecretKey::Generate(), secret, pub), Error);
  EXPECT_EQ(ReadFileBytes(secret), "precious");
  EXPECT_FALSE(std::filesystem::exists(pub));

  // An existing public key file: no secret key is left behind either.
  const std::string secret2 = dir.str() + "/new.key";
  const std::string pub2 = dir.Write("old.pub", "kept").string();
  // This time the clash is on the public path, and the secret file must not be written first and
  // then left behind.
  EXPECT_THROW(WriteKeyPairFiles(SecretKey::Generate(), secret2, pub2), Error);
  EXPECT_EQ(ReadFileBytes(pub2), "kept");
  EXPECT_FALSE(std::filesystem::exists(secret2));

  // When both paths are the same and neither exists yet, the call is refused too, and nothing is
  // created.
  EXPECT_THROW(WriteKeyPairFiles(SecretKey::Generate(), secret2, secret2), Error);
  EXPECT_FALSE(std::filesystem::exists(secret2));
}

TEST(KeyFilesTest, SecretKeyReadableByOthersIsRefused) {
  test::TempDir dir;
  const std::string secret = dir.str() + "/s.key";
  WriteKeyPairFiles(SecretKey::Generate(), secret, dir.str() + "/s.pub");
  // Each of these modes grants group or others some access; any failure is reported with the mode
  // printed in octal.
  for (mode_t mode : {0640, 0604, 0660, 0644}) {
    ASSERT_EQ(::chmod(secret.c_str(), mode), 0);
    EXPECT_THROW(ReadSecretKeyFile(secret), Error) << std::oct << mode;
  }
  // Owner read-only passes just as 0600 does, so only access beyond the owner is refused.
  ASSERT_EQ(::chmod(secret.c_str(), 0400), 0);
  EXPECT_NO_THROW(ReadSecretKeyFile(secret));
}

TEST(KeyFilesTest, SeveralPublicKeysWithComments) {
  const SecretKey a = SecretKey::Generate();
  const SecretKey b = SecretKey::Generate();
  // Comment lines before and between the PEM blocks are skipped, and the keys come back in file
  // order.
  const std::string pem = "# the key in use since 2026\n" + PublicKeyToPem(a.Public()) +
                          "\n# the next key\n" + PublicKeyToPem(b.Public());
  const std::vector<PublicKey> keys = PublicKeysFromPem(pem);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], a.Public());
  EXPECT_EQ(keys[1], b.Public());
  // Empty text, or text holding only comments, yields an empty list rather than an error.
  EXPECT_TRUE(PublicKeysFromPem("").empty());
  EXPECT_TRUE(PublicKeysFromPem("# no keys yet\n").empty());
}

TEST(KeyFilesTest, BadPublicKeyTextIsRefused) {
  test::TempDir dir;
  const SecretKey key = SecretKey::Generate();
  const std::string good = PublicKeyToPem(key.Public());
  const std::string ecKey = dir.str() + "/ec.pem";
  RunToolOrThrow({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-out", ecKey});
  const std::string ecPublic = RunToolOrThrow({"openssl", "pkey", "-in", ecKey, "-pubout"});
  // Each text either holds something other than an Ed25519 public key or is damaged. One bad block
  // fails the whole read, even when a good key sits beside it.
  const std::string cases[] = {
      SecretKeyToPem(key),              // a secret key
      good + SecretKeyToPem(key),       // one among public keys
      ecPublic,                         // not Ed25519
      good.substr(0, good.size() / 2),  // cut short
      "-----BEGIN PUBLIC KEY-----\nnot base64 at all\n-----END PUBLIC KEY-----\n",
      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
      good.substr(0, 30) + "@" + good.substr(31),  // a stray character
  };
  for (const std::string& pem : cases) {
    EXPECT_THROW(PublicKeysFromPem(pem), Error) << pem;
  }
  // This is the reverse mix-up: neither a public key PEM nor a non-Ed25519 secret key can be read
  // as a secret key.
  EXPECT_THROW(SecretKeyFromPem(good), Error);
  EXPECT_THROW(SecretKeyFromPem(ReadFileBytes(ecKey)), Error);
}

TEST(KeyFilesTest, EncryptedSecretKeyIsRefusedWithoutAsking) {
  test::TempDir dir;
  const std::string plain = dir.str() + "/plain.pem";
  const std::string locked = dir.str() + "/locked.pem";
  RunToolOrThrow({"openssl", "genpkey", "-algorithm", "ed25519", "-out", plain});
  RunToolOrThrow(
      {"openssl", "pkey", "-in", plain, "-aes256", "-passout", "pass:secret", "-out", locked});
  // The key is protected by a passphrase, so the read must fail with Error instead of prompting
  // for one.
  EXPECT_THROW(SecretKeyFromPem(ReadFileBytes(locked)), Error);
}

}  // namespace
}  // namespace rivu::trust
