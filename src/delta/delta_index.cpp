/*
 * Reads, checks, queries and writes the delta index. Parse splits the text into LF-ended lines:
 * the first must be the version line, and each later line is split into five bar-separated fields,
 * checked, and stored in a map keyed by path and old fingerprint. The first bad or repeated line
 * rejects the whole text. Add applies the same field checks on the publisher's side, and Format
 * writes the map back in key order. Lookup answers a player's query, and LoadDeltaIndex reads a
 * file bounded by kMaxDeltaIndexSize before handing it to Parse.
 */
#include "delta/delta_index.h"

#include <exception>
#include <vector>

#include "platform/whole_file.h"

namespace rivu::delta {

namespace {

constexpr size_t kFingerprintLength = 32;
constexpr size_t kMaxNameLength = 100;
// Sizes must fit in 32 bits, and ParseSize caps each one at this value.
constexpr uint64_t kMaxDeltaSize = 0xFFFFFFFFull;

bool IsValidPath(std::string_view path) {
  if (path.empty() || Narrow(Widen(path)) != path) return false;  // UTF-8 only
  // Control bytes and DEL are refused, which covers LF and CR, and so is the bar, because it
  // separates the fields.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F || c == '|') return false;
  }
  return true;
}

std::optional<uint64_t> ParseSize(std::string_view text) {
  // There is no sign, no leading zero and at most 10 digits. The no-leading-zero rule refuses zero
  // itself and gives each size one spelling. The 10-digit limit keeps value below 10^10, so the
  // loop cannot overflow before the cap: "4294967295" passes, "4294967296" fails at the cap.
  if (text.empty() || text.size() > 10 || text[0] == '0') return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > kMaxDeltaSize) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    // With no further bar, npos as the length takes the rest of the line. An empty line yields one
    // empty field, and "a||b" yields three fields, the middle one empty.
    fields.push_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// Stores the message only when the caller asked for one. It always returns false, so callers can
// return its result.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool IsValidDeltaName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsValidFingerprint(std::string_view fingerprint) {
  if (fingerprint.size() != kFingerprintLength) return false;
  for (char c : fingerprint) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::optional<DeltaIndex> DeltaIndex::Parse(std::string_view text, std::string* error) {
  const auto fail = [&](size_t line, const std::string& what) -> std::optional<DeltaIndex> {
    Fail(error, "delta index line " + std::to_string(line) + ": " + what);
    return std::nullopt;
  };
  if (text.size() > kMaxDeltaIndexSize) {
    Fail(error, "the delta index is larger than " + std::to_string(kMaxDeltaIndexSize) + " bytes");
    return std::nullopt;
  }
  // A text not ending in LF is refused. Checking this up front also guarantees that every find
  // below hits an LF, so end is never npos.
  if (text.empty() || text.back() != '\n') return fail(1, "the text does not end with a line end");
  DeltaIndex index;
  size_t lineNumber = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != kDeltaIndexFirstLine) return fail(1, "not a delta index of version 1");
      continue;
    }
    const std::vector<std::string_view> f = SplitFields(line);
    if (f.size() != 5)
      return fail(lineNumber, "expected 5 fields, found " + std::to_string(f.size()));
    if (!IsValidPath(f[0])) return fail(lineNumber, "bad path");
    if (!IsValidFingerprint(f[1]) || !IsValidFingerprint(f[4])) {
      return fail(lineNumber, "bad fingerprint");
    }
    if (!IsValidDeltaName(f[2])) return fail(lineNumber, "bad delta name");
    const std::optional<uint64_t> size = ParseSize(f[3]);
    if (!size) return fail(lineNumber, "bad delta size");
    // Paths are keyed in wide form, matching the u16 path that Lookup queries with.
    DeltaIndex::Key key{Widen(f[0]), std::string(f[1])};
    DeltaEntry entry{std::string(f[2]), *size, std::string(f[4])};
    // emplace leaves an existing key alone and reports false, so a repeated path and old
    // fingerprint rejects the whole index instead of keeping either line.
    if (!index.entries_.emplace(std::move(key), std::move(entry)).second) {
      return fail(lineNumber, "a second delta for the same path and old content");
    }
  }
  return index;
}

std::optional<DeltaChoice> DeltaIndex::Lookup(std::u16string_view path, std::string_view installed,
                                              std::string_view expected) const {
  const auto it = entries_.find(Key{WideString(path), std::string(installed)});
  // Returns nothing when the indexed delta makes content other than what the manifest now lists,
  // or when the installed content already is the expected one.
  if (it == entries_.end() || it->second.newFingerprint != expected || installed == expected) {
    return std::nullopt;
  }
  DeltaChoice choice;
  choice.name = it->second.name;
  choice.size = it->second.size;
  // For example, path data\a.pak and name a1.d give .rivu-delta\data\a.pak\a1.d. immutablePath is
  // left empty.
  choice.relativePath = Widen(kDeltaFolder) + u"\\" + WideString(path) + u"\\" + Widen(choice.name);
  return choice;
}

bool DeltaIndex::Add(const WideString& path, const std::string& oldFingerprint,
                     const DeltaEntry& entry) {
  // These are the same checks Parse makes, plus size zero, which ParseSize refuses through its
  // no-leading-zero rule. So whatever Add accepts, Format writes as a line Parse reads back.
  if (!IsValidPath(Narrow(path)) || !IsValidFingerprint(oldFingerprint) ||
      !IsValidFingerprint(entry.newFingerprint) || !IsValidDeltaName(entry.name) ||
      entry.size == 0 || entry.size > kMaxDeltaSize) {
    return false;
  }
  // Unlike Parse, a repeated key here replaces the earlier entry.
  entries_.insert_or_assign(Key{path, oldFingerprint}, entry);
  return true;
}

std::string DeltaIndex::Format() const {
  std::string text = std::string(kDeltaIndexFirstLine) + "\n";
  // The map's ordering of (path, fingerprint) gives the line order.
  for (const auto& [key, entry] : entries_) {
    text += Narrow(key.first) + "|" + key.second + "|" + entry.name + "|" +
            std::to_string(entry.size) + "|" + entry.newFingerprint + "\n";
  }
  return text;
}

std::optional<DeltaIndex> LoadDeltaIndex(const std::string& nativePath, std::string* error) {
  try {
    // ReadWholeFile is given the same bound that Parse checks, and an empty result is reported as
    // a missing file.
    const std::optional<std::string> text = ReadWholeFile(nativePath, kMaxDeltaIndexSize);
    if (!text) {
      Fail(error, "\"" + nativePath + "\" is missing");
      return std::nullopt;
    }
    return DeltaIndex::Parse(*text, error);
  } catch (const std::exception& e) {
    Fail(error, e.what());
    return std::nullopt;
  }
}

}  // namespace rivu::delta
