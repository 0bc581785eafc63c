/*
 * Cuts PEM text into its blocks in one pass over the lines, after a first pass that refuses bytes
 * that are not text. At most one block is open at a time. A BEGIN line opens it, the lines inside
 * are appended trimmed, and the matching END line closes it into the result. Lines outside blocks
 * are only noted for firstOtherLine. Every refusal throws rivu::Error naming the line, through
 * Refuse.
 */
#include "trust/pem_blocks.h"

#include <cstdio>
#include <optional>

#include "platform/error.h"
#include "platform/text.h"

namespace rivu::trust {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

[[noreturn]] void Refuse(size_t line, const std::string& what) {
  throw Error("line " + std::to_string(line) + ": " + what);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The label of a "-----BEGIN LABEL-----" or "-----END LABEL-----" line.
std::string Label(std::string_view line, std::string_view prefix, size_t number) {
  // The line must hold the prefix plus the closing dashes and must end in them; e.g. "-----BEGIN
  // PUBLIC KEY-----" gives "PUBLIC KEY", and "-----BEGIN -----" gives an empty label.
  if (line.size() < prefix.size() + kDashes.size() ||
      line.substr(line.size() - kDashes.size()) != kDashes) {
    Refuse(number, "a PEM line that does not end in \"-----\"");
  }
  return std::string(line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size()));
}

// Refuses a byte that has no place in text: a key saved as DER or as UTF-16 is not PEM.
void CheckIsText(std::string_view text) {
  // The UTF-16 byte-order marks are caught first, so the message names the encoding instead of a
  // zero byte.
  if (StartsWith(text, "\xFF\xFE") || StartsWith(text, "\xFE\xFF")) {
    Refuse(1, "UTF-16 text; save the keys as ASCII (or UTF-8) PEM text");
  }
  size_t number = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++number;
    } else if (byte == '\r' && i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n') {
      Refuse(number, "a CR inside a line: lines must end in LF or CR LF");
    } else if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", byte);
      Refuse(number, std::string("the byte ") + hex +
                         " is not text: the keys must be PEM text, not DER or UTF-16");
    }
  }
}

}  // namespace

PemText SplitPemBlocks(std::string_view text) {
  // Only a mark at the very start is dropped; a later one is refused on its own line below.
  if (StartsWith(text, kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  CheckIsText(text);
  PemText result;
  std::optional<PemBlock> open;
  size_t number = 0;
  // `start` moves past each LF; a last line without LF ends at the end of the text.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (StartsWith(raw, kUtf8Mark)) {
      Refuse(number, "a byte-order mark inside the text (files joined together?)");
    }
    // `line` keeps leading blanks so that BEGIN and END must start in the first column; `trimmed`
    // serves the base64 lines and the blank or comment test.
    const std::string line = TrimRight(raw);
    const std::string trimmed = Trim(raw);
    if (StartsWith(trimmed, kBegin) || StartsWith(trimmed, kEnd)) {
      // E.g. "  -----BEGIN PUBLIC KEY-----" differs from its trimmed form and is refused.
      if (line != trimmed) Refuse(number, "a PEM line must start at the beginning of its line");
    }
    if (StartsWith(line, kBegin)) {
      if (open) {
        Refuse(number,
               "a block begins before the one of line " + std::to_string(open->line) + " ends");
      }
      // A block's text starts with its right-trimmed BEGIN line and a LF; the inner lines and the
      // END line are appended the same way.
      open = PemBlock{number, Label(line, kBegin, number), line + "\n"};
    } else if (StartsWith(line, kEnd)) {
      if (!open) Refuse(number, "an END line without its BEGIN line");
      // Labels must match exactly, so a BEGIN PUBLIC KEY closed by END PRIVATE KEY is refused.
      if (Label(line, kEnd, number) != open->label) {
        Refuse(number, "this END line does not close the \"" + open->label + "\" block of line " +
                           std::to_string(open->line));
      }
      open->text += line + "\n";
      result.blocks.push_back(std::move(*open));
      open.reset();
    } else if (open) {
      open->text += trimmed + "\n";
    } else if (!trimmed.empty() && trimmed[0] != '#' && result.firstOtherLine == 0) {
      result.firstOtherLine = number;
    }
  }
  if (open) {
    // The error names the BEGIN line, because a missing END line has no line of its own.
    Refuse(open->line, "the \"" + open->label + "\" block that begins here has no END line");
  }
  return result;
}

}  // namespace rivu::trust
