// The update.sig format: what is written, and that only that is read back.
#include "trust/signed_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "trust/base64.h"
#include "trust/metadata_fixture.h"

namespace rivu::trust {
namespace {

using test::HashOf;
using test::SampleMetadata;

// Files are written sorted by path, so "a\x y" comes before "b" though it was pushed after it;
// each file line gives its two hashes with their sizes, then zip or plain from the last field,
// then the path verbatim, backslash and blank included.
TEST(SignedMetadataTest, BodyIsTheDocumentedLines) {
  SignedMetadata m;
  m.version = 7;
  // value() throws std::bad_optional_access if the text did not parse, so the test fails instead
  // of going on with no time.
  m.expires = ParseUtcTime("2027-01-31T18:05:09Z").value();
  m.manifest = HashOf("abc");
  m.files.push_back({"b", HashOf(""), HashOf(""), false});
  m.files.push_back({"a\\x y", HashOf("abc"), HashOf(""), true});
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(FormatSignedMetadataBody(m),
            "rivu-update-sig 1\n"
            "version 7\n"
            "expires 2027-01-31T18:05:09Z\n"
            "manifest " +
                abc +
                " 3\n"
                "file " +
                abc + " 3 " + empty +
                " 0 zip a\\x y\n"
                "file " +
                empty + " 0 " + empty + " 0 plain b\n");
}

TEST(SignedMetadataTest, SignedDocumentReadsBack) {
  const SecretKey a = SecretKey::Generate();
  const SecretKey b = SecretKey::Generate();
  // Signature lines follow the order of the key list, each carries its key's id, and each verifies
  // against the body alone.
  const std::string document = SignMetadata(SampleMetadata(), {&a, &b});
  SignedDocument split;
  std::string error;
  ASSERT_TRUE(SplitSignedDocument(document, split, error)) << error;
  ASSERT_EQ(split.signatures.size(), 2u);
  EXPECT_EQ(split.signatures[0].keyId, a.Public().Id());
  EXPECT_EQ(split.signatures[1].keyId, b.Public().Id());
  EXPECT_TRUE(a.Public().Verify(split.body, split.signatures[0].signature));
  EXPECT_TRUE(b.Public().Verify(split.body, split.signatures[1].signature));
  EXPECT_EQ(split.body, FormatSignedMetadataBody(SampleMetadata()));

  SignedMetadata parsed;
  ASSERT_TRUE(ParseSignedMetadataBody(split.body, parsed, error)) << error;
  SignedMetadata expected = SampleMetadata();
  // Parsing yields the files sorted by path, so the expected value is sorted the same way before
  // the comparison.
  std::sort(expected.files.begin(), expected.files.end(),
            [](const SignedFile& x, const SignedFile& y) { return x.path < y.path; });
  EXPECT_EQ(parsed, expected);
  ASSERT_NE(parsed.Find("system\\zv.dll"), nullptr);
  EXPECT_EQ(parsed.Find("system\\zv.dll")->served, HashOf("dll.zip"));
  // Find matches the whole path exactly: a forward slash or the bare file name finds nothing.
  EXPECT_EQ(parsed.Find("system/zv.dll"), nullptr);
  EXPECT_EQ(parsed.Find("zv.dll"), nullptr);
}

TEST(SignedMetadataTest, PathsTheFormatCannotCarryAreRefusedWhenWriting) {
  // Refused paths: empty, with a line feed, a carriage return or a tab, a byte that is not UTF-8,
  // and one holding a NUL; the (pointer, 4) constructor keeps the NUL that a plain literal would
  // cut off.
  for (const std::string& path :
       {std::string(), std::string("a\nb"), std::string("a\rb"), std::string("tab\there"),
        std::string("\xff.bin"), std::string("nul\0", 4)}) {
    SignedMetadata m = SampleMetadata();
    m.files.push_back({path, HashOf("x"), HashOf("x"), false});
    EXPECT_THROW(FormatSignedMetadataBody(m), Error) << path;
  }
  SignedMetadata twice = SampleMetadata();
  // A second entry with the same path is refused as well.
  twice.files.push_back(twice.files[0]);
  EXPECT_THROW(FormatSignedMetadataBody(twice), Error);
}

// Every document here is refused by the splitter or by the body parser, never accepted and
// never a crash.
TEST(SignedMetadataTest, MalformedDocumentsAreRefused) {
  const SecretKey key = SecretKey::Generate();
  const std::string good = SignMetadata(SampleMetadata(), {&key});
  // Everything before the first signature line is the body; the rest is the one signature line of
  // the one key.
  const size_t sigAt = good.find("signature ");
  const std::string body = good.substr(0, sigAt);
  const std::string sigLine = good.substr(sigAt);
  // h is a well-formed lowercase hash of 64 characters, so each manifest and file case fails only
  // on the field it changes; "zzzz" sorts after the second file's path, and "path twice" copies
  // the first file line, line feed included, over the second.
  const std::string h = std::string(64, 'a');
  // Rebuilds the body with line lineIndex replaced, counting the header as 0, then version 1,
  // expires 2, manifest 3 and the files from 4; each body line ends in a line feed, so end lands
  // just past it.
  auto withLine = [&](size_t lineIndex, const std::string& replacement) {
    std::string text;
    size_t pos = 0, index = 0;
    while (pos < body.size()) {
      const size_t end = body.find('\n', pos) + 1;
      text += index++ == lineIndex ? replacement : body.substr(pos, end - pos);
      pos = end;
    }
    return text + sigLine;
  };
  struct Case {
    const char* what;
    std::string document;
  };
  // Offset 27 spans "signature ", a key id as long as ABCDEF0123456789 (16 characters) and a
  // blank, so substr(27) keeps only the base64 signature; the non-base64 case keeps the
  // 88-character length that 64 bytes have in base64, while the short case encodes 63 bytes.
  const Case cases[] = {
      {"empty", ""},
      {"no header", body.substr(body.find('\n') + 1) + sigLine},
      {"another format version",
       "rivu-update-sig 2\n" + body.substr(body.find('\n') + 1) + sigLine},
      {"no signature", body},
      {"no line feed at the end", good.substr(0, good.size() - 1)},
      {"carriage returns", withLine(1, "version 9\r\n")},
      {"text after the signatures", good + "version 9\n"},
      {"signature with a short key id", body + "signature abc " + sigLine.substr(27)},
      {"signature with a key id in capitals",
       body + "signature ABCDEF0123456789 " + sigLine.substr(27)},
      {"signature not base64", body + sigLine.substr(0, 27) + std::string(88, '!') + "\n"},
      {"signature too short",
       body + sigLine.substr(0, 27) + EncodeBase64(std::string(63, 'x')) + "\n"},
      {"signature with a trailing blank", body + sigLine.substr(0, sigLine.size() - 1) + " \n"},
      {"too many signatures", body +
                                  [&] {
                                    std::string lines;
                                    // i runs up to kMaxSignatures inclusive, which gives one line
                                    // more than the limit.
                                    for (size_t i = 0; i <= kMaxSignatures; ++i) lines += sigLine;
                                    return lines;
                                  }()},
      {"too large", std::string(kMaxSignedMetadataBytes + 1, 'x')},
      {"version with a leading zero", withLine(1, "version 09\n")},
      {"version above 32 bits", withLine(1, "version 4294967296\n")},
      {"negative version", withLine(1, "version -1\n")},
      {"version missing", withLine(1, "\n")},
      {"two blanks", withLine(1, "version  9\n")},
      {"expiry not UTC", withLine(2, "expires 2030-01-01T00:00:00+01:00\n")},
      {"expiry on 30 February", withLine(2, "expires 2030-02-30T00:00:00Z\n")},
      {"expiry at 24:00", withLine(2, "expires 2030-01-01T24:00:00Z\n")},
      {"manifest hash in capitals", withLine(3, "manifest " + std::string(64, 'A') + " 1\n")},
      {"manifest hash short", withLine(3, "manifest " + h.substr(1) + " 1\n")},
      {"manifest size missing", withLine(3, "manifest " + h + "\n")},
      {"manifest size with a trailing blank", withLine(3, "manifest " + h + " 1 \n")},
      {"size above 64 bits", withLine(3, "manifest " + h + " 18446744073709551616\n")},
      {"unknown keyword", withLine(4, "folder " + h + " 1 " + h + " 1 zip x\n")},
      {"unknown served form", withLine(4, "file " + h + " 1 " + h + " 1 lzma zz\n")},
      {"file without path", withLine(4, "file " + h + " 1 " + h + " 1 zip\n")},
      {"file with an empty path", withLine(4, "file " + h + " 1 " + h + " 1 zip \n")},
      {"path not UTF-8", withLine(4, "file " + h + " 1 " + h + " 1 zip \xc0\xaf\n")},
      {"path with a tab", withLine(4, "file " + h + " 1 " + h + " 1 zip a\tb\n")},
      {"paths out of order", withLine(4, "file " + h + " 1 " + h + " 1 zip zzzz\n")},
      {"path twice",
       withLine(5, body.substr(body.find("\nfile ") + 1,
                               body.find('\n', body.find("\nfile ") + 1) - body.find("\nfile ")))},
  };
  for (const Case& c : cases) {
    SignedDocument split;
    SignedMetadata parsed;
    std::string error;
    // && skips the body parser once the splitter refuses, so error holds the reason from whichever
    // stage refused.
    const bool accepted = SplitSignedDocument(c.document, split, error) &&
                          ParseSignedMetadataBody(split.body, parsed, error);
    EXPECT_FALSE(accepted) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The unchanged document is fine, so each case fails for its own reason.
  SignedDocument split;
  SignedMetadata parsed;
  std::string error;
  EXPECT_TRUE(SplitSignedDocument(good, split, error) &&
              ParseSignedMetadataBody(split.body, parsed, error))
      << error;
}

TEST(SignedMetadataTest, FormatVersionIsNamedInTheError) {
  SignedDocument split;
  std::string error;
  // A header with the right name but another version is quoted back in the error; a first line
  // that is not a header at all gets the generic message.
  EXPECT_FALSE(SplitSignedDocument("rivu-update-sig 2\nversion 1\n", split, error));
  EXPECT_NE(error.find("rivu-update-sig 2"), std::string::npos) << error;
  EXPECT_FALSE(SplitSignedDocument("<html>\n", split, error));
  EXPECT_NE(error.find("not signed update metadata"), std::string::npos) << error;
}

TEST(UtcTimeTest, FormatsAndParsesOneForm) {
  std::optional<Seconds> t = ParseUtcTime("2027-01-31T18:05:09Z");
  ASSERT_TRUE(t);
  // 2027-01-01 is 20819 days after 1970, so 20849 days plus 65109 seconds for 18:05:09 give
  // 1801418709.
  EXPECT_EQ(t->time_since_epoch().count(), 1801418709);
  EXPECT_EQ(FormatUtcTime(*t), "2027-01-31T18:05:09Z");
  t = ParseUtcTime("2028-02-29T23:59:59Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(FormatUtcTime(*t), "2028-02-29T23:59:59Z");
  // Only the one form ending in Z is read: 29 February in a non-leap year, times before 1970, a
  // one-digit month, a blank for T, second 60, month 13, no Z and a signed year are all refused.
  for (const char* bad : {"2027-02-29T00:00:00Z", "1969-12-31T23:59:59Z", "2027-1-31T18:05:09Z",
                          "2027-01-31 18:05:09Z", "2027-01-31T18:05:60Z", "2027-13-01T00:00:00Z",
                          "2027-01-31T18:05:09", "+027-01-31T18:05:09Z"}) {
    EXPECT_FALSE(ParseUtcTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace rivu::trust
