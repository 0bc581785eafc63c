#pragma once
// PEM text cut into its blocks, line by line, with the leniency of OpenSSL's own reader: a
// UTF-8 byte-order mark at the start, CR LF line ends, blanks at the end of any line and
// around the base64 lines are accepted; text between the blocks (comments, blank lines) is
// skipped. What OpenSSL would silently pass over instead of reading is refused, naming the
// line: a "-----BEGIN" or "-----END" line that does not start at the beginning of its line,
// a block without its END line, bytes that are not text (DER, UTF-16), a byte-order mark
// after the start.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rivu::trust {

struct PemBlock {
  size_t line = 0;    // the BEGIN line's number, from 1
  std::string label;  // "PUBLIC KEY" for "-----BEGIN PUBLIC KEY-----"
  // The block as OpenSSL reads it: the BEGIN line, the lines inside without their blanks and
  // CRs, the END line, each ending in LF.
  std::string text;
};

struct PemText {
  std::vector<PemBlock> blocks;
  // The first line outside the blocks that is neither blank nor a comment ("#" first); 0 when
  // there is none.
  size_t firstOtherLine = 0;
};

// Throws rivu::Error, its message starting with "line N: ", for text that is not PEM.
PemText SplitPemBlocks(std::string_view text);

}  // namespace rivu::trust
