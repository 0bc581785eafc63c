/*
 * Turns manifest entries into pipe-separated text with a UTF-8 mark and CR LF line ends, and reads
 * such text back into entries. Before writing, every path and fingerprint is checked, and one that
 * would read back differently raises an error. Reading decodes and splits the text with the
 * manifest_text functions and gives each line to the descriptor's own ParseLine.
 */
#include "manifest/manifest_writer.h"

#include "manifest/manifest_text.h"
#include "manifest/path_safety.h"
#include "platform/error.h"

namespace rivu {

namespace {

bool IsWritablePath(std::u16string_view path) {
  if (Trim(path).empty() || !IsSafeRelativePath(path)) return false;
  for (char16_t c : path) {
    // Each of these characters would, on reading, either end the line early through
    // SplitManifestLines or add an extra "|" field.
    if (c == u'|' || c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\0') return false;
  }
  return true;
}

std::string Signed(uint32_t value) {
  // The cast keeps the bits and changes the sign: 4294967295 becomes -1 and 2147483648 becomes
  // -2147483648, and ParseManifestNumber turns both back into the same bit patterns.
  return std::to_string(static_cast<int32_t>(value));
}

}  // namespace

std::string FormatManifestLine(const tfile_descriptor& d) {
  if (!IsWritablePath(d.Path)) {
    throw Error("path \"" + Narrow(d.Path) + "\" cannot be listed in a manifest");
  }
  // Besides the separators, an empty fingerprint is refused, and so is one that Trim would change,
  // such as one with blanks at either end.
  if (d.Fingerprint.empty() || d.Fingerprint.find_first_of("|\r\n") != std::string::npos ||
      Trim(d.Fingerprint) != d.Fingerprint) {
    throw Error("fingerprint \"" + d.Fingerprint + "\" of \"" + Narrow(d.Path) +
                "\" cannot be listed in a manifest");
  }
  std::string line = Narrow(d.Path);
  line += '|';
  line += d.Fingerprint;
  line += '|';
  line += Signed(d.Size);
  line += '|';
  line += Signed(d.DownloadSize);
  line += '|';
  line += Signed(d.Version);
  line += '|';
  // Packed goes through to_string of its own type, without the signed cast given to the other
  // numbers.
  line += std::to_string(d.Packed);
  return line;
}

std::string FormatManifestText(const ManifestEntries& entries) {
  std::string text = "\xEF\xBB\xBF";
  for (const auto& [path, descriptor] : entries) {
    text += FormatManifestLine(descriptor);
    text += "\r\n";
  }
  return text;
}

ManifestEntries ParseManifestText(std::string_view bytes) {
  ManifestEntries entries;
  const std::vector<WideString> lines = SplitManifestLines(DecodeManifestText(bytes));
  for (size_t i = 0; i < lines.size(); ++i) {
    tfile_descriptor descriptor;
    if (!descriptor.ParseLine(lines[i])) {
      throw Error("manifest line " + std::to_string(i + 1) + " is bad: \"" +
                  Narrow(lines[i].substr(0, 200)) + "\"");
    }
    // A blank path is skipped only after ParseLine has accepted the line, so whether an empty line
    // is an error depends on ParseLine.
    if (Trim(descriptor.Path).empty()) continue;
    // The key is copied before the descriptor is moved, because after the move descriptor.Path no
    // longer holds the path.
    WideString key = descriptor.Path;
    entries.insert_or_assign(std::move(key), std::move(descriptor));
  }
  return entries;
}

}  // namespace rivu
