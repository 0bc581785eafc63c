/*
 * Writes and reads the text record a shard leaves for the merge. A record has five header lines,
 * then one '|'-separated line per copy, delta and game file read, and ends with "end".
 * ParseShardRecord accepts only text in the exact shape FormatShardRecord gives; any departure
 * yields nothing. The path helpers place records, copies and deltas below the shard folder of a
 * server root.
 */
#include "shard_record.h"

#include <charconv>

#include "platform/native_path.h"

namespace rivu::patch {

namespace {

// A record with any other first line, such as one in another format number, is refused whole.
constexpr char kFirstLine[] = "rivu-shard 3";
constexpr char kLastLine[] = "end";

// "a||b" gives three fields, the middle one empty; a trailing bar gives an empty last field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t bar = line.find('|', start);
    // When there is no bar, the length is npos, so substr takes the rest of the line.
    fields.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// The whole text must be consumed, so "" or "12x" fail, and so does a value out of range for
// Number.
template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && at == end;
}

bool ReadHash(const std::string& hex, const std::string& size, trust::FileHash& hash) {
  return trust::ParseSha256Hex(hex, hash.sha256) && ReadNumber(size, hash.size);
}

}  // namespace

std::string ShardFolder(const std::string& serverRoot) {
  return serverRoot + "/" + kShardFolder;
}

std::string ShardRecordPath(const std::string& serverRoot, unsigned index) {
  // For example, index 3 gives ".../shard-3.record", the form RecordIndex in the merge accepts.
  return ShardFolder(serverRoot) + "/shard-" + std::to_string(index) + ".record";
}

std::string StagedCopyPath(const std::string& serverRoot, const WideString& path) {
  // Mirrors the game path below "copies" with ".zip" appended.
  return ShardFolder(serverRoot) + "/copies/" + ToNativePath(path) + ".zip";
}

std::string StagedDeltaFolder(const std::string& serverRoot) {
  return ShardFolder(serverRoot) + "/deltas";
}

std::string FormatShardRecord(const ShardRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "version " + std::to_string(record.version) + "\n";
  text += "listing " + record.listing + "\n";
  text += "shard " + std::to_string(record.index) + "/" + std::to_string(record.count) + "\n";
  text += "deltas " + std::to_string(record.deltas) + "\n";
  for (const MadeCopy& c : record.copies) {
    // Nine fields, in the order the parser reads them. Packed is not written, and the parser sets
    // it to 1.
    text += "copy " + Narrow(c.entry.Path) + "|" + c.entry.Fingerprint + "|" +
            std::to_string(c.entry.Size) + "|" + std::to_string(c.entry.Version) + "|" +
            std::to_string(c.entry.DownloadSize) + "|" + trust::ToHex(c.copy.sha256) + "|" +
            std::to_string(c.copy.size) + "|" + trust::ToHex(c.game.sha256) + "|" +
            std::to_string(c.game.size) + "\n";
  }
  for (const MadeDelta& d : record.made) {
    // Seven fields: the path, the old fingerprint, the delta's name and size, the new fingerprint
    // and the hash.
    text += "delta " + Narrow(d.path) + "|" + d.oldFingerprint + "|" + d.entry.name + "|" +
            std::to_string(d.entry.size) + "|" + d.entry.newFingerprint + "|" +
            trust::ToHex(d.hash.sha256) + "|" + std::to_string(d.hash.size) + "\n";
  }
  for (const ReadGameFile& f : record.read) {
    // Eight fields: the path, the fingerprint, four stamp values and the installed hash.
    text += "file " + Narrow(f.path) + "|" + f.fingerprint + "|" + std::to_string(f.stamp.size) +
            "|" + std::to_string(f.stamp.inode) + "|" + std::to_string(f.stamp.modifiedNs) + "|" +
            std::to_string(f.stamp.changedNs) + "|" + trust::ToHex(f.installed.sha256) + "|" +
            std::to_string(f.installed.size) + "\n";
  }
  return text + kLastLine + "\n";
}

std::optional<ShardRecord> ParseShardRecord(const std::string& text) {
  ShardRecord record;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // A final line without its line break, as in a record cut short, makes the whole record
    // invalid.
    if (end == std::string::npos) return std::nullopt;  // every line ends with a line break
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Six lines is the minimum: five header lines and "end".
  if (lines.size() < 6 || lines.front() != kFirstLine || lines.back() != kLastLine) {
    return std::nullopt;
  }
  // A line matches a key only when it starts with the key followed by a space; the rest of the
  // line is the value.
  const auto value = [&lines](size_t i, const std::string& key) -> std::optional<std::string> {
    if (lines[i].rfind(key + " ", 0) != 0) return std::nullopt;
    return lines[i].substr(key.size() + 1);
  };
  const auto version = value(1, "version");
  const auto listing = value(2, "listing");
  const auto shard = value(3, "shard");
  const auto deltas = value(4, "deltas");
  if (!version || !listing || !shard || !deltas || !ReadNumber(*version, record.version) ||
      !ReadNumber(*deltas, record.deltas)) {
    return std::nullopt;
  }
  record.listing = *listing;
  const size_t slash = shard->find('/');
  // The index must be below the count, the same rule ShardOutput enforces.
  if (slash == std::string::npos || !ReadNumber(shard->substr(0, slash), record.index) ||
      !ReadNumber(shard->substr(slash + 1), record.count) || record.index >= record.count) {
    return std::nullopt;
  }
  // Body lines run from the sixth line up to, but not including, "end"; they may come in any
  // order.
  for (size_t i = 5; i + 1 < lines.size(); ++i) {
    if (const auto copy = value(i, "copy")) {
      const std::vector<std::string> f = SplitFields(*copy);
      MadeCopy c;
      if (f.size() != 9 || f[0].empty() || !ReadNumber(f[2], c.entry.Size) ||
          !ReadNumber(f[3], c.entry.Version) || !ReadNumber(f[4], c.entry.DownloadSize) ||
          !ReadHash(f[5], f[6], c.copy) || !ReadHash(f[7], f[8], c.game)) {
        return std::nullopt;
      }
      c.entry.Path = Widen(f[0]);
      c.entry.Fingerprint = f[1];
      // Every copy is taken as packed, since the text does not carry that flag.
      c.entry.Packed = 1;
      record.copies.push_back(std::move(c));
    } else if (const auto made = value(i, "delta")) {
      const std::vector<std::string> f = SplitFields(*made);
      MadeDelta d;
      if (f.size() != 7 || f[0].empty() || !delta::IsValidFingerprint(f[1]) ||
          !delta::IsValidFingerprint(f[4]) || (f[2] != f[1] + ".zst" && f[2] != f[1] + ".rdc") ||
          !ReadNumber(f[3], d.entry.size) || !ReadHash(f[5], f[6], d.hash)) {
        return std::nullopt;
      }
      d.path = Widen(f[0]);
      d.oldFingerprint = f[1];
      d.entry.name = f[2];
      d.entry.newFingerprint = f[4];
      record.made.push_back(std::move(d));
    } else if (const auto read = value(i, "file")) {
      const std::vector<std::string> f = SplitFields(*read);
      ReadGameFile r;
      if (f.size() != 8 || f[0].empty() || !delta::IsValidFingerprint(f[1]) ||
          !ReadNumber(f[2], r.stamp.size) || !ReadNumber(f[3], r.stamp.inode) ||
          !ReadNumber(f[4], r.stamp.modifiedNs) || !ReadNumber(f[5], r.stamp.changedNs) ||
          !ReadHash(f[6], f[7], r.installed)) {
        return std::nullopt;
      }
      r.path = Widen(f[0]);
      r.fingerprint = f[1];
      record.read.push_back(std::move(r));
    } else {
      return std::nullopt;
    }
  }
  return record;
}

}  // namespace rivu::patch
