// SHA-256 against the published test vectors, streamed in pieces and read from files.
#include "trust/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace rivu::trust {
namespace {

// Each case is hashed whole, then again through a Sha256 fed in growing pieces so that the piece
// boundaries fall at varied offsets; both ways must give the same digest and count the same bytes.
TEST(Sha256Test, KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(Sha256Of(c.input)), c.digest) << c.input.size() << " bytes";
    // The same bytes fed in uneven pieces.
    Sha256 hasher;
    // Piece sizes run 1, 4, 13, 40 and so on, and substr clamps the last piece, so "abc" goes in
    // as "a" then "bc"; the empty input makes no Update call at all.
    for (size_t pos = 0, piece = 1; pos < c.input.size(); pos += piece, piece = piece * 3 + 1) {
      hasher.Update(std::string_view(c.input).substr(pos, piece));
    }
    EXPECT_EQ(hasher.size(), c.input.size());
    const FileHash hash = hasher.FinalHash();
    EXPECT_EQ(ToHex(hash.sha256), c.digest);
    EXPECT_EQ(hash.size, c.input.size());
    // Final starts over.
    EXPECT_EQ(hasher.size(), 0u);
    // With nothing fed since FinalHash, Final yields the digest of the empty input, which is
    // cases[0].
    EXPECT_EQ(ToHex(hasher.Final()), cases[0].digest);
  }
}

TEST(Sha256Test, HashFileMatchesSha256sum) {
  test::TempDir dir;
  std::string content(700000, '\0');
  // The bytes vary with their offset rather than all being zero, so a block skipped or read twice
  // would change the digest.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 251);
  const std::string path = dir.Write("data.bin", content).string();
  const FileHash hash = HashFile(path);
  EXPECT_EQ(hash.size, content.size());
  // sha256sum prints the hex digest first, so only its first 64 characters are compared.
  const std::string sum = test::RunToolOrThrow({"sha256sum", path});
  EXPECT_EQ(sum.substr(0, 64), ToHex(hash.sha256));
}

// A folder, a path that does not exist and a character device each make HashFile throw.
TEST(Sha256Test, HashFileRefusesWhatIsNotARegularFile) {
  test::TempDir dir;
  EXPECT_THROW(HashFile(dir.str()), Error);
  EXPECT_THROW(HashFile(dir.str() + "/missing"), Error);
  EXPECT_THROW(HashFile("/dev/zero"), Error);
}

TEST(Sha256Test, HexIsStrict) {
  const Sha256Digest digest = Sha256Of("abc");
  Sha256Digest parsed{};
  ASSERT_TRUE(ParseSha256Hex(ToHex(digest), parsed));
  EXPECT_EQ(parsed, digest);
  std::string upper = ToHex(digest);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Refused: capitals, 63 and 65 characters, a non-hex last character and empty text; each refusal
  // must leave the output all zero.
  for (const std::string& bad : {upper, ToHex(digest).substr(1), ToHex(digest) + "0",
                                 std::string(63, '0') + "g", std::string()}) {
    Sha256Digest untouched{};
    EXPECT_FALSE(ParseSha256Hex(bad, untouched)) << bad;
    EXPECT_EQ(untouched, Sha256Digest{});
  }
}

}  // namespace
}  // namespace rivu::trust
