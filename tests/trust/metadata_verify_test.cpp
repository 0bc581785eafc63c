// Verifying update.sig: trusted, fresh, untampered documents pass; everything else is refused
// with its own reason. And the client's checks that follow.
#include "trust/metadata_verify.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/base64.h"
#include "trust/metadata_fixture.h"

namespace rivu::trust {
namespace {

using test::HashOf;
using test::SampleMetadata;
using test::Time;

// This time is half a year before the sample metadata's 2030-01-01 expiry, so the untouched
// document counts as fresh.
const Seconds kNow = Time("2029-06-01T12:00:00Z");

// Each test gets new random keys and a document_ signed by publisher_ alone; only publisher_ is in
// trusted_.
class MetadataVerifyTest : public ::testing::Test {
 protected:
  SecretKey publisher_ = SecretKey::Generate();
  SecretKey stranger_ = SecretKey::Generate();
  std::vector<PublicKey> trusted_ = {publisher_.Public()};
  std::string document_ = SignMetadata(SampleMetadata(), {&publisher_});
};

TEST_F(MetadataVerifyTest, TrustedFreshDocumentPasses) {
  const VerifiedMetadata v = VerifySignedMetadata(document_, trusted_, kNow);
  ASSERT_TRUE(v.check.ok()) << v.check.reason;
  EXPECT_EQ(v.metadata.version, 9u);
  EXPECT_EQ(v.metadata.files.size(), 3u);
  EXPECT_EQ(v.metadata.manifest, HashOf("manifest bytes"));
}

// Every byte is flipped with three masks: the low bit, the 0x20 case bit and the high bit. Each
// variant must fail as a bad signature, malformed text or an untrusted key, since a flipped key id
// can turn into an unknown id.
TEST_F(MetadataVerifyTest, EveryChangedByteIsRefused) {
  for (size_t i = 0; i < document_.size(); ++i) {
    for (const unsigned char flip : {0x01, 0x20, 0x80}) {
      std::string tampered = document_;
      tampered[i] = static_cast<char>(tampered[i] ^ flip);
      const VerifiedMetadata v = VerifySignedMetadata(tampered, trusted_, kNow);
      ASSERT_FALSE(v.check.ok()) << "byte " << i << " ^ " << int(flip);
      EXPECT_TRUE(v.check.problem == TrustProblem::kBadSignature ||
                  v.check.problem == TrustProblem::kMalformed ||
                  v.check.problem == TrustProblem::kUntrustedKey)
          << "byte " << i << ": " << v.check.reason;
    }
  }
  // A changed body byte that keeps the document well-formed is a bad signature.
  std::string changed = document_;
  // The replacement has the same length, so only the signed body differs and the document still
  // parses.
  changed.replace(changed.find("version 9"), 9, "version 8");
  EXPECT_EQ(VerifySignedMetadata(changed, trusted_, kNow).check.problem,
            TrustProblem::kBadSignature);
}

TEST_F(MetadataVerifyTest, WhoSignedDecides) {
  struct Case {
    const char* what;
    std::vector<const SecretKey*> signers;
    std::vector<PublicKey> trusted;
    TrustProblem expected;
  };
  // A line from an untrusted key is ignored whether it comes before or after a trusted one. With
  // no key trusted, even the publisher's document fails as untrusted.
  const Case cases[] = {
      {"a stranger's key", {&stranger_}, trusted_, TrustProblem::kUntrustedKey},
      {"no key trusted", {&publisher_}, {}, TrustProblem::kUntrustedKey},
      {"stranger and publisher", {&stranger_, &publisher_}, trusted_, TrustProblem::kNone},
      {"old and new key, the old trusted",
       {&publisher_, &stranger_},
       trusted_,
       TrustProblem::kNone},
      {"new key only, both trusted",
       {&stranger_},
       {publisher_.Public(), stranger_.Public()},
       TrustProblem::kNone},
  };
  for (const Case& c : cases) {
    const std::string document = SignMetadata(SampleMetadata(), c.signers);
    const VerifiedMetadata v = VerifySignedMetadata(document, c.trusted, kNow);
    EXPECT_EQ(v.check.problem, c.expected) << c.what << ": " << v.check.reason;
  }
}

// During a key rotation one trusted key's line may fail while another's holds: the document is
// accepted; unknown keys' lines are passed over.
TEST_F(MetadataVerifyTest, AnyTrustedSignatureThatVerifiesIsEnough) {
  const SecretKey third = SecretKey::Generate();
  std::string document = SignMetadata(SampleMetadata(), {&third, &publisher_, &stranger_});
  const size_t first = document.find("signature " + publisher_.Public().Id() + " ");
  ASSERT_NE(first, std::string::npos);
  // This is the offset of the base64 signature: 10 characters for "signature ", 16 for the id and
  // 1 for the following space.
  const size_t at = first + 10 + 16 + 1;
  // The publisher's line now carries a well-formed signature over the wrong text, so it parses but
  // fails to verify.
  document.replace(at, document.find('\n', at) - at, EncodeBase64(publisher_.Sign("other")));
  const std::vector<PublicKey> both = {publisher_.Public(), stranger_.Public()};
  // With both keys trusted, stranger_'s line verifies and is enough; third's line is passed over
  // as unknown.
  EXPECT_TRUE(VerifySignedMetadata(document, both, kNow).check.ok());
  // With only the publisher trusted, its failed line is the only candidate, so the result is
  // kBadSignature rather than kUntrustedKey.
  EXPECT_EQ(VerifySignedMetadata(document, trusted_, kNow).check.problem,
            TrustProblem::kBadSignature);
  EXPECT_TRUE(VerifySignedMetadata(document, {stranger_.Public()}, kNow).check.ok());
}

TEST_F(MetadataVerifyTest, SignatureUnderATrustedKeyIdButNotByThatKeyIsBad) {
  // A stranger's signature relabelled with the publisher's key id.
  const std::string byStranger = SignMetadata(SampleMetadata(), {&stranger_});
  std::string forged = byStranger;
  const size_t idAt = forged.find("signature ") + 10;
  // The 16-character id after "signature " is overwritten, while the stranger's signature bytes
  // stay in place.
  forged.replace(idAt, 16, publisher_.Public().Id());
  const VerifiedMetadata v = VerifySignedMetadata(forged, trusted_, kNow);
  EXPECT_EQ(v.check.problem, TrustProblem::kBadSignature) << v.check.reason;
  // The reason names the id written on the failing line.
  EXPECT_NE(v.check.reason.find(publisher_.Public().Id()), std::string::npos);
}

TEST_F(MetadataVerifyTest, ExpiryIsEnforced) {
  // Expiry is exclusive: one second before the expiry instant passes, while the instant itself is
  // already refused, and the reason quotes the expiry time.
  EXPECT_TRUE(VerifySignedMetadata(document_, trusted_, Time("2029-12-31T23:59:59Z")).check.ok());
  for (const char* now : {"2030-01-01T00:00:00Z", "2031-05-05T05:05:05Z"}) {
    const VerifiedMetadata v = VerifySignedMetadata(document_, trusted_, Time(now));
    EXPECT_EQ(v.check.problem, TrustProblem::kExpired) << now;
    EXPECT_NE(v.check.reason.find("2030-01-01T00:00:00Z"), std::string::npos) << v.check.reason;
  }
}

TEST_F(MetadataVerifyTest, MalformedIsReportedAsSuch) {
  // Empty text, unrelated text, a document cut in half and one byte past kMaxSignedMetadataBytes
  // all count as malformed, not as bad signatures.
  for (const std::string& document :
       {std::string(), std::string("<html>404</html>"), document_.substr(0, document_.size() / 2),
        std::string(kMaxSignedMetadataBytes + 1, '\n')}) {
    EXPECT_EQ(VerifySignedMetadata(document, trusted_, kNow).check.problem,
              TrustProblem::kMalformed);
  }
  // A body that is signed but does not parse: the signature is right, the content is not.
  const std::string body = "rivu-update-sig 1\nversion nine\n";
  const std::string document = body + "signature " + publisher_.Public().Id() + " " +
                               EncodeBase64(publisher_.Sign(body)) + "\n";
  const VerifiedMetadata v = VerifySignedMetadata(document, trusted_, kNow);
  EXPECT_EQ(v.check.problem, TrustProblem::kMalformed);
  EXPECT_NE(v.check.reason.find("line 2"), std::string::npos) << v.check.reason;
}

TEST(TrustChecksTest, RollbackManifestAndFiles) {
  const SignedMetadata m = SampleMetadata();
  // The signed version is compared with the installed one: 0 and an equal 9 pass, and only a
  // higher installed version such as 10 is refused.
  EXPECT_TRUE(CheckNotRolledBack(m, 0).ok());
  EXPECT_TRUE(CheckNotRolledBack(m, 9).ok());
  EXPECT_EQ(CheckNotRolledBack(m, 10).problem, TrustProblem::kRollback);

  EXPECT_TRUE(CheckSignedManifest(m, HashOf("manifest bytes")).ok());
  EXPECT_EQ(CheckSignedManifest(m, HashOf("manifest bytez")).problem,
            TrustProblem::kManifestMismatch);
  // A manifest match needs both the digest and the size, so bumping the size alone is enough to
  // cause a mismatch.
  FileHash sameDigestOtherSize = HashOf("manifest bytes");
  sameDigestOtherSize.size += 1;
  EXPECT_EQ(CheckSignedManifest(m, sameDigestOtherSize).problem, TrustProblem::kManifestMismatch);

  // FindSignedFile returns a pointer into m.files rather than a copy, and nullptr for a path that
  // is not signed.
  ASSERT_EQ(FindSignedFile(m, "system\\zv.dll"), &m.files[2]);
  EXPECT_EQ(FindSignedFile(m, "system\\zv.exe"), nullptr);
  EXPECT_EQ(UnsignedFileCheck("system\\zv.exe").problem, TrustProblem::kUnsignedFile);
  const SignedFile& dll = m.files[2];
  // kServed checks against the compressed copy's hash and kInstalled against the unpacked file's
  // hash; each form rejects the other's hash.
  EXPECT_TRUE(CheckSignedFile(dll, FileForm::kServed, HashOf("dll.zip")).ok());
  EXPECT_TRUE(CheckSignedFile(dll, FileForm::kInstalled, HashOf("dll")).ok());
  const TrustCheck wrong = CheckSignedFile(dll, FileForm::kServed, HashOf("dll"));
  EXPECT_EQ(wrong.problem, TrustProblem::kFileMismatch);
  // For the served form, the reason names the path with .zip appended, which is the file actually
  // downloaded.
  EXPECT_NE(wrong.reason.find("system\\zv.dll.zip"), std::string::npos) << wrong.reason;
  EXPECT_EQ(CheckSignedFile(dll, FileForm::kInstalled, HashOf("dll.zip")).problem,
            TrustProblem::kFileMismatch);
}

}  // namespace
}  // namespace rivu::trust
