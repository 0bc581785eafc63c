/*
 * Builds tables of trusted-keys file contents out of the PEM text it is given, by reshaping lines,
 * stripping the PEM lines, re-encoding as UTF-16 and joining blocks. Each unreadable case pairs
 * its damaged content with the line a reader must blame. Each accepted case pairs a harmless
 * variant with the number of keys it holds.
 */
#include "support/key_file_cases.h"

#include <algorithm>
#include <stdexcept>

#include "trust/base64.h"

namespace rivu::test {

namespace {

// Every line of `text` with `prefix` before it and `suffix` before its LF.
std::string EachLine(const std::string& text, const std::string& prefix,
                     const std::string& suffix) {
  // Blank lines get the prefix and suffix too. A final LF adds no extra line, text without one
  // still ends in LF, and empty text gives empty output.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += prefix + text.substr(start, end - start) + suffix + "\n";
    start = end + 1;
  }
  return out;
}

// The base64 lines between the BEGIN and the END line.
std::string Body(const std::string& pem) {
  // When there is no LF, find gives npos, and npos + 1 wraps to 0, so begin == 0 is the test for a
  // missing first line.
  const size_t begin = pem.find('\n') + 1;
  const size_t end = pem.find("-----END");
  if (begin == 0 || end == std::string::npos) throw std::runtime_error("not a PEM block");
  return pem.substr(begin, end - begin);
}

// Each ASCII character is followed by a zero byte, its little-endian UTF-16 unit: "AB" gives A, 0,
// B, 0.
std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

std::vector<KeyFileCase> UnreadableKeyFiles(const std::string& publicPem,
                                            const std::string& secretPem) {
  const std::string body = Body(publicPem);
  std::string base64;
  for (const char c : body) {
    if (c != '\n') base64 += c;
  }
  const std::string der = trust::DecodeBase64(base64).value();
  // Everything before the END line, so the second copy has a BEGIN line and its base64 but never
  // ends.
  const std::string truncated = publicPem.substr(0, publicPem.find("-----END"));
  std::string crOnly = publicPem;
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  return {
      {"empty", "", 1},
      {"only a comment", "# the publisher's key goes here\n", 1},
      {"indented lines", EachLine(publicPem, "  ", ""), 1},
      {"a byte-order mark, then indented lines", "\xEF\xBB\xBF" + EachLine(publicPem, "\t", ""), 1},
      {"DER", der, 1},
      {"base64 without the PEM lines", "# the key\n\n" + body, 3},
      {"CR alone between the lines", "# key\n" + crOnly, 2},
      {"UTF-16 with its mark", "\xFF\xFE" + Utf16Le(publicPem), 1},
      {"UTF-16 without a mark", Utf16Le(publicPem), 1},
      {"an empty block", "# key\n-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n", 2},
      {"a block cut short", publicPem + "\n" + truncated, 5},
      {"a block cut short in its base64",
       publicPem + publicPem.substr(0, 40) + "\n" + publicPem.substr(publicPem.find("-----END")),
       4},
      {"two files joined, the second with its mark", publicPem + "\xEF\xBB\xBF" + publicPem, 4},
      {"a secret key", secretPem, 1},
      {"a secret key after a public key", publicPem + secretPem, 4},
      {"an END line indented",
       publicPem + EachLine(publicPem, "", "").replace(publicPem.find("-----END"), 0, " "), 6},
  };
}

std::vector<KeyFileCase> AcceptedKeyFiles(const std::string& publicPem,
                                          const std::string& otherPem) {
  // In the two-key case, the first key's lines end in CR LF and otherPem follows with plain LF
  // lines.
  return {
      {"plain", publicPem, 1},
      {"a byte-order mark", "\xEF\xBB\xBF" + publicPem, 1},
      {"blank lines and blanks around", "\n \n\t\n" + publicPem + "  \n\n", 1},
      {"CR LF", EachLine(publicPem, "", "\r"), 1},
      {"blanks at the end of every line", EachLine(publicPem, "", " \t "), 1},
      {"indented base64",
       publicPem.substr(0, publicPem.find('\n') + 1) + "    " +
           publicPem.substr(publicPem.find('\n') + 1),
       1},
      {"two keys with comments",
       "\xEF\xBB\xBF# in use\r\n" + EachLine(publicPem, "", "\r") + "\r\n# next\r\n" + otherPem, 2},
  };
}

}  // namespace rivu::test
