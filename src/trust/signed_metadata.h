#pragma once
// The signed update metadata, "update.sig" beside the manifest "update.crc.zip": what the
// publisher vouches for in one version of the patch-server tree. docs/update-signatures.md
// describes the format; in short, LF-terminated lines of ASCII fields separated by one blank:
//
//   rivu-update-sig 1
//   version 9
//   expires 2027-01-31T18:05:09Z
//   manifest SHA256 SIZE                                        (update.crc.zip as served)
//   file SHA256 SIZE SERVED_SHA256 SERVED_SIZE zip|plain PATH   (one per manifest entry)
//   signature KEY_ID BASE64_SIGNATURE                           (one or more)
//
// Every signature signs the same bytes: all the lines before the first signature line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trust/ed25519.h"
#include "trust/sha256.h"
#include "trust/utc_time.h"

namespace rivu::trust {

// The file's name on the patch server, beside the manifest.
inline constexpr char kSignedMetadataName[] = "update.sig";
// The first line, with the format version.
inline constexpr char kSignedMetadataHeader[] = "rivu-update-sig 1";
// The largest document read (about 60,000 files; a client reads no more than this).
inline constexpr size_t kMaxSignedMetadataBytes = 16 * 1024 * 1024;
// The most signature lines one document may carry.
inline constexpr size_t kMaxSignatures = 16;

// One manifest entry as published.
struct SignedFile {
  // The manifest's Path as UTF-8, byte for byte ("\" between levels): non-empty, valid UTF-8,
  // no control characters (below U+0020, and U+007F).
  std::string path;
  FileHash installed;  // the file as it is installed
  FileHash served;     // what the server sends: PATH.zip when packed, else PATH itself
  bool packed = true;  // served LZMA-compressed as PATH + ".zip"

  bool operator==(const SignedFile&) const = default;
};

struct SignedMetadata {
  uint32_t version = 0;  // the manifest's highest Version
  Seconds expires{};     // not valid at or after this time
  FileHash manifest;     // update.crc.zip as served
  // In strictly increasing byte order of `path` (so no path twice).
  std::vector<SignedFile> files;

  // The entry for `path` (the manifest's Path as UTF-8), or null when none is signed.
  const SignedFile* Find(std::string_view path) const;

  bool operator==(const SignedMetadata&) const = default;
};

// One signature line.
struct SignatureLine {
  std::string keyId;      // PublicKey::Id() of the key that signed
  std::string signature;  // the 64 raw bytes
};

// A document cut into the signed bytes and the signatures over them.
struct SignedDocument {
  std::string_view body;  // every line before the first signature line, with their LFs
  std::vector<SignatureLine> signatures;
};

// The lines before the signatures, with `files` put in order. Throws rivu::Error for a path
// that the format cannot carry, or a path given twice.
std::string FormatSignedMetadataBody(SignedMetadata metadata);

// The whole document: the body signed by each of `keys` (at least one), one signature line
// per key in the given order. Throws rivu::Error.
std::string SignMetadata(const SignedMetadata& metadata, const std::vector<const SecretKey*>& keys);

// Splits a document into body and signature lines. False, with `error` set, when it is larger
// than kMaxSignedMetadataBytes, does not start with kSignedMetadataHeader and LF (a different
// format version is named in `error`), has a line without its LF, has no signature line, more
// than kMaxSignatures, a malformed signature line, or anything but signature lines after the
// first one. The body is not interpreted.
bool SplitSignedDocument(std::string_view document, SignedDocument& split, std::string& error);

// Interprets a body (which must be exactly what FormatSignedMetadataBody writes for some
// metadata: the lines in order, one blank between fields, numbers without leading zeros,
// lowercase hexadecimal). False, with `error` naming the line, for anything else.
bool ParseSignedMetadataBody(std::string_view body, SignedMetadata& metadata, std::string& error);

// Both of the above: splits `document` and interprets its body, checking no signature (for the
// publisher's tools, which read what a tree says of itself). `split` points into `document`.
bool ParseSignedDocumentUnverified(std::string_view document, SignedDocument& split,
                                   SignedMetadata& metadata, std::string& error);

}  // namespace rivu::trust
