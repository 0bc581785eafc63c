/*
 * Writes, signs, splits and parses the update.sig text. FormatSignedMetadataBody produces the body
 * in a fixed line order with the files sorted by path. SignMetadata appends one "signature KEYID
 * BASE64" line per key, and each key signs only the body. On the reading side, SplitSignedDocument
 * separates the body from the trailing signature lines and decodes those lines.
 * ParseSignedMetadataBody then reads the body under the rules the writer keeps: header, version,
 * expires, manifest, then file lines in strictly increasing path order. Every line ends in LF, and
 * the reading side reports errors as strings naming the line instead of throwing.
 */
#include "trust/signed_metadata.h"

#include <algorithm>
#include <set>

#include "platform/decimal.h"
#include "platform/error.h"
#include "trust/base64.h"

namespace rivu::trust {

namespace {

constexpr std::string_view kSignaturePrefix = "signature ";
constexpr size_t kKeyIdLength = 16;

// Reads the next LF-terminated line at `pos`; false at the end or when the last line has no LF.
bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
  // A final line without LF is not returned; callers notice it because `pos` then stops short of
  // the end of the text.
  if (pos >= text.size()) return false;
  const size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;
  line = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

bool IsLowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Splits off the field up to the next blank; false when there is none (or it is empty).
bool TakeField(std::string_view& rest, std::string_view& field) {
  const size_t blank = rest.find(' ');
  field = rest.substr(0, blank);
  // An empty field: two blanks in a row, or a blank at the start or the end.
  if (field.empty() || (blank != std::string_view::npos && blank + 1 == rest.size())) return false;
  // With no blank the whole rest was the field, so nothing remains.
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return true;
}

// The field after `keyword` + " " on a line holding exactly that and one more field.
bool KeywordLine(std::string_view line, std::string_view keyword, std::string_view& value) {
  // The keyword must be followed by exactly one blank and a value without blanks; e.g. "version 3"
  // gives "3", while "version  3" and "version 3 x" fail.
  if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword ||
      line[keyword.size()] != ' ') {
    return false;
  }
  value = line.substr(keyword.size() + 1);
  return !value.empty() && value.find(' ') == std::string_view::npos;
}

// A decimal number without sign or leading zeros, at most `max`.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& value) {
  // Leading zeros are refused so that each number has one spelling; e.g. "07" fails, "0" passes.
  if (text.size() > 1 && text[0] == '0') return false;
  const std::optional<uint64_t> result = ParseDecimal(text, max);
  if (!result) return false;
  value = *result;
  return true;
}

bool ParseHash(std::string_view& rest, FileHash& hash) {
  std::string_view digest, size;
  // Takes the digest and size fields from `rest` and leaves the remainder for the caller to check.
  return TakeField(rest, digest) && ParseSha256Hex(digest, hash.sha256) && TakeField(rest, size) &&
         ParseNumber(size, UINT64_MAX, hash.size);
}

// Valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF) without control characters.
bool IsCarriablePath(std::string_view path) {
  if (path.empty()) return false;
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    // The lead bytes 0xC0, 0xC1 and those above 0xF4 fall through to the refusal: they can only
    // start overlong forms or code points past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the path fails.
    if (path.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(path[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong three- and four-byte forms and UTF-16 surrogates are refused by their decoded
    // value; e.g. E0 80 80 decodes to 0, which is below 0x800.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string HashFields(const FileHash& hash) {
  return ToHex(hash.sha256) + " " + std::to_string(hash.size);
}

std::string LineError(size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

}  // namespace

const SignedFile* SignedMetadata::Find(std::string_view path) const {
  // Binary search, so `files` must be sorted by path, as the parser enforces and the formatter
  // produces.
  const auto it =
      std::lower_bound(files.begin(), files.end(), path,
                       [](const SignedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

std::string FormatSignedMetadataBody(SignedMetadata metadata) {
  // `metadata` is taken by value, so this sort leaves the caller's order alone.
  std::sort(metadata.files.begin(), metadata.files.end(),
            [](const SignedFile& a, const SignedFile& b) { return a.path < b.path; });
  std::string body = std::string(kSignedMetadataHeader) + "\n";
  body += "version " + std::to_string(metadata.version) + "\n";
  body += "expires " + FormatUtcTime(metadata.expires) + "\n";
  body += "manifest " + HashFields(metadata.manifest) + "\n";
  for (size_t i = 0; i < metadata.files.size(); ++i) {
    const SignedFile& file = metadata.files[i];
    if (!IsCarriablePath(file.path)) {
      throw Error("the path \"" + file.path +
                  "\" cannot be signed (control characters or not UTF-8)");
    }
    // After sorting, a repeated path sits next to its twin, so comparing neighbours finds every
    // repeat.
    if (i > 0 && metadata.files[i - 1].path == file.path) {
      throw Error("the path \"" + file.path + "\" is given twice");
    }
    // The path comes last, after the installed and served hashes and the form, so it may contain
    // blanks.
    body += "file " + HashFields(file.installed) + " " + HashFields(file.served) +
            (file.packed ? " zip " : " plain ") + file.path + "\n";
  }
  return body;
}

std::string SignMetadata(const SignedMetadata& metadata,
                         const std::vector<const SecretKey*>& keys) {
  if (keys.empty()) throw Error("signing needs at least one key");
  if (keys.size() > kMaxSignatures) throw Error("too many signing keys");
  std::string document = FormatSignedMetadataBody(metadata);
  const size_t bodySize = document.size();
  for (const SecretKey* key : keys) {
    // Each key signs exactly the body; the substr leaves out the signature lines that earlier keys
    // appended.
    const std::string signature = key->Sign(std::string_view(document).substr(0, bodySize));
    document +=
        std::string(kSignaturePrefix) + key->Public().Id() + " " + EncodeBase64(signature) + "\n";
  }
  // Checked after signing, because the signature lines count toward the cap the reader enforces.
  if (document.size() > kMaxSignedMetadataBytes) {
    throw Error("the signed metadata would be larger than " +
                std::to_string(kMaxSignedMetadataBytes) + " bytes");
  }
  return document;
}

bool SplitSignedDocument(std::string_view document, SignedDocument& split, std::string& error) {
  // `split` is reset first, so a failure never leaves results of an earlier call in it.
  split = SignedDocument();
  if (document.size() > kMaxSignedMetadataBytes) {
    error = "larger than " + std::to_string(kMaxSignedMetadataBytes) + " bytes";
    return false;
  }
  size_t pos = 0;
  std::string_view line;
  if (!NextLine(document, pos, line) || line != kSignedMetadataHeader) {
    constexpr std::string_view kFormatName = "rivu-update-sig ";
    // At most the first 40 bytes of the first line are shown, and only when they are printable and
    // start with the format's name; otherwise the generic message is used.
    const std::string_view first = document.substr(0, std::min<size_t>(document.find('\n'), 40));
    const bool printable =
        std::all_of(first.begin(), first.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    error =
        printable && first.substr(0, kFormatName.size()) == kFormatName
            ? "format \"" + std::string(first) + "\" is not supported (expected \"" +
                  kSignedMetadataHeader + "\")"
            : std::string("not signed update metadata (no \"") + kSignedMetadataHeader + "\" line)";
    return false;
  }
  size_t number = 1;
  size_t bodyEnd = std::string_view::npos;
  // `start` holds each line's offset, so the offset of the first signature line becomes the end of
  // the body.
  for (size_t start = pos; NextLine(document, pos, line); start = pos) {
    ++number;
    if (line.substr(0, kSignaturePrefix.size()) == kSignaturePrefix) {
      if (bodyEnd == std::string_view::npos) bodyEnd = start;
      if (split.signatures.size() == kMaxSignatures) {
        error = LineError(number, "more than " + std::to_string(kMaxSignatures) + " signatures");
        return false;
      }
      std::string_view rest = line.substr(kSignaturePrefix.size());
      std::string_view keyId, encoded;
      const bool idOk = TakeField(rest, keyId) && keyId.size() == kKeyIdLength &&
                        std::all_of(keyId.begin(), keyId.end(), IsLowerHexDigit);
      std::optional<std::string> signature;
      // Decoding is tried only when the key id is valid and exactly one more field follows it.
      if (idOk && TakeField(rest, encoded) && rest.empty()) signature = DecodeBase64(encoded);
      if (!idOk || !signature || signature->size() != kEd25519SignatureBytes) {
        error = LineError(number, "malformed signature line");
        return false;
      }
      split.signatures.push_back({std::string(keyId), std::move(*signature)});
    } else if (bodyEnd != std::string_view::npos) {
      error = LineError(number, "only signature lines may follow the first signature");
      return false;
    }
  }
  // NextLine stops at a final line without LF and leaves `pos` short of the end; that line is
  // number + 1.
  if (pos != document.size()) {
    error = LineError(number + 1, "the last line has no line feed");
    return false;
  }
  if (split.signatures.empty()) {
    error = "no signature";
    return false;
  }
  // bodyEnd is set by now, because at least one signature line exists.
  split.body = document.substr(0, bodyEnd);
  return true;
}

bool ParseSignedMetadataBody(std::string_view body, SignedMetadata& metadata, std::string& error) {
  SignedMetadata parsed;
  size_t pos = 0;
  size_t number = 0;
  std::string_view line, value;
  // Each error names the current `number`, which is raised before each line is read.
  auto fail = [&](const std::string& what) {
    error = LineError(number, what);
    return false;
  };

  ++number;
  if (!NextLine(body, pos, line) || line != kSignedMetadataHeader) {
    return fail(std::string("expected \"") + kSignedMetadataHeader + "\"");
  }
  ++number;
  uint64_t version = 0;
  if (!NextLine(body, pos, line) || !KeywordLine(line, "version", value) ||
      !ParseNumber(value, UINT32_MAX, version)) {
    return fail("expected \"version N\" (0 to 4294967295)");
  }
  parsed.version = static_cast<uint32_t>(version);
  ++number;
  std::optional<Seconds> expires;
  if (!NextLine(body, pos, line) || !KeywordLine(line, "expires", value) ||
      !(expires = ParseUtcTime(value))) {
    return fail("expected \"expires YYYY-MM-DDTHH:MM:SSZ\"");
  }
  parsed.expires = *expires;
  ++number;
  std::string_view rest;
  // 9 is the length of "manifest "; nothing may follow the two hash fields.
  if (!NextLine(body, pos, line) || line.substr(0, 9) != "manifest " ||
      !ParseHash(rest = line.substr(9), parsed.manifest) || !rest.empty()) {
    return fail("expected \"manifest SHA256 SIZE\"");
  }
  // File lines run to the end of the body; a body without any file line is accepted.
  while (NextLine(body, pos, line)) {
    ++number;
    SignedFile file;
    std::string_view form;
    if (line.substr(0, 5) != "file " || !ParseHash(rest = line.substr(5), file.installed) ||
        !ParseHash(rest, file.served) || !TakeField(rest, form) ||
        (form != "zip" && form != "plain")) {
      return fail("expected \"file SHA256 SIZE SERVED_SHA256 SERVED_SIZE zip|plain PATH\"");
    }
    file.packed = form == "zip";
    // The path is all that follows the form, blanks included, so e.g. "my file.txt" is read back
    // whole.
    file.path = std::string(rest);
    if (!IsCarriablePath(file.path)) {
      return fail("the path is empty, not UTF-8 or holds control characters");
    }
    // Strictly increasing order rejects duplicates and keeps `files` sorted for
    // SignedMetadata::Find.
    if (!parsed.files.empty() && parsed.files.back().path >= file.path) {
      return fail("the paths are not in strictly increasing order");
    }
    parsed.files.push_back(std::move(file));
  }
  if (pos != body.size()) {
    ++number;
    return fail("the last line has no line feed");
  }
  // `metadata` is assigned only on success, so a failed parse leaves the caller's copy unchanged.
  metadata = std::move(parsed);
  return true;
}

// No signature is checked here; the document is only split and its body parsed.
bool ParseSignedDocumentUnverified(std::string_view document, SignedDocument& split,
                                   SignedMetadata& metadata, std::string& error) {
  return SplitSignedDocument(document, split, error) &&
         ParseSignedMetadataBody(split.body, metadata, error);
}

}  // namespace rivu::trust
