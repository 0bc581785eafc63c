/*
 * Prints a read-only summary of a published tree: the version, the file count, and installed
 * against served bytes. It then shows what update.sig claims, what update.delta lists, and how
 * large the history folder is. Nothing is verified. Only a missing or unloadable manifest stops
 * the command; the other parts report their problems as rows.
 */
#include "status_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "command_options.h"
#include "delta/delta_index.h"
#include "delta_publisher.h"
#include "manifest/manifest.h"
#include "platform/amount_text.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/whole_file.h"
#include "published_tree.h"
#include "trust/signed_metadata.h"
#include "trust/utc_time.h"

namespace rivu::patch {

namespace {

namespace fs = std::filesystem;

std::string Bytes(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  // Unit 0 prints the exact count, with "byte" for 1; the larger units print one decimal.
  const ScaledAmount scaled = ScaleBy1024(static_cast<double>(bytes), 5);
  char text[48];
  if (scaled.unit == 0) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes),
                  bytes == 1 ? "byte" : "bytes");
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", scaled.value, kUnits[scaled.unit]);
  }
  return text;
}

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void Row(const char* label, const std::string& value) {
  // Labels are padded to 10 columns so the values line up.
  std::printf("%-10s%s\n", label, value.c_str());
}

// The signers and the expiry as update.sig states them (not verified: `verify` does that).
void ShowSignature(const std::string& liveDir) {
  const std::string path = liveDir + "/" + trust::kSignedMetadataName;
  const std::optional<std::string> document = ReadWholeFile(path, trust::kMaxSignedMetadataBytes);
  if (!document) {
    Row("signed", "no (no update.sig)");
    return;
  }
  trust::SignedDocument split;
  trust::SignedMetadata metadata;
  std::string error;
  if (!trust::ParseSignedDocumentUnverified(*document, split, metadata, error)) {
    Row("signed", "update.sig is malformed: " + error);
    return;
  }
  std::string keys;
  for (const trust::SignatureLine& line : split.signatures) {
    // Key ids are joined with ", " in the order of the signature lines.
    keys += (keys.empty() ? "" : ", ") + line.keyId;
  }
  Row("signed", "by " + Count(split.signatures.size(), "key", "keys") + ": " + keys);
  // duration_cast truncates toward zero, so 36 hours left shows "in 1 day", and less than a day
  // left shows "in 0 days" until the expiry passes.
  const auto left = metadata.expires - trust::NowUtc();
  const long long days = std::chrono::duration_cast<std::chrono::days>(left).count();
  Row("expires",
      trust::FormatUtcTime(metadata.expires) +
          (left.count() <= 0 ? " (expired)" : " (in " + Count(days, "day", "days") + ")"));
}

void ShowDeltas(const std::string& liveDir) {
  std::string error;
  const std::string path = liveDir + "/" + delta::kDeltaIndexName;
  // A missing update.delta is reported as none; only an index that exists but fails to load is
  // reported as unreadable.
  if (!RegularFileExists(path)) {
    Row("deltas", "none (no update.delta)");
    return;
  }
  const std::optional<delta::DeltaIndex> index = delta::LoadDeltaIndex(path, &error);
  if (!index) {
    Row("deltas", "update.delta cannot be read: " + error);
    return;
  }
  uint64_t bytes = 0;
  // The total is the sizes the index states, not the sizes of the files on disk.
  for (const auto& [key, entry] : index->entries()) bytes += entry.size;
  Row("deltas", Count(index->entries().size(), "delta", "deltas") + ", " + Bytes(bytes));
  for (const auto& [key, entry] : index->entries()) {
    std::printf("  %s from %s: %s\n", Narrow(key.first).c_str(), key.second.c_str(),
                Bytes(entry.size).c_str());
  }
}

void ShowHistory(const std::string& historyDir) {
  std::error_code ec;
  if (!fs::is_directory(historyDir, ec)) {
    Row("history", historyDir + ": none");
    return;
  }
  size_t files = 0;
  uint64_t bytes = 0;
  // Any error stored in ec ends the walk, so the counts cover only what was reached before it.
  for (fs::recursive_directory_iterator it(historyDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      ++files;
      bytes += it->file_size(ec);
    }
  }
  Row("history",
      historyDir + ": " + Count(files, "old content", "old contents") + ", " + Bytes(bytes));
}

}  // namespace

int StatusCommand(const std::vector<std::string>& args, const UsageError& usage) {
  std::string historyDir;
  const std::vector<OptionSpec> specs = {{"history", 0, true, "--history needs a folder"}};
  // --history is the only option, and an empty value is refused.
  const auto take = [&](const std::string&, const std::string& value) -> std::string {
    if (value.empty()) return "--history needs a folder";
    historyDir = value;
    return {};
  };
  std::vector<std::string> positional;
  if (const std::string problem = ReadOptions(args, specs, take, positional); !problem.empty()) {
    return usage(problem);
  }
  if (positional.size() != 1) return usage("status needs SERVER_ROOT");
  std::string root = positional[0];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string liveDir = root + "/" + kLiveFolder;
  const std::string manifestPath = liveDir + "/" + kManifestName;
  const std::optional<std::string> packed = ReadWholeFile(manifestPath, kMaxPackedManifestBytes);
  if (!packed) throw Error("nothing is published: \"" + manifestPath + "\" is missing");
  Tmetafile manifest;
  if (!manifest.LoadPacked(*packed, u"TessaryII.exe")) {
    throw Error("the manifest \"" + manifestPath + "\" cannot be loaded: " + manifest.LastError);
  }
  uint64_t installed = 0, served = 0;
  size_t files = 0;
  // The installed size comes from the manifest line, and the served size from the file on disk
  // (the .zip name for packed lines). A file that cannot be sized adds nothing.
  const auto add = [&](const tfile_descriptor& entry) {
    ++files;
    installed += entry.Size;
    std::error_code ec;
    const std::string copy =
        liveDir + "/" + ToNativePath(entry.Path) + (entry.Packed == 1 ? ".zip" : "");
    const uintmax_t size = fs::file_size(copy, ec);
    if (!ec) served += size;
  };
  for (const auto& [key, entry] : manifest.Entries) add(entry);
  // Launcher lines count too, so the totals cover both lists.
  for (const tfile_descriptor& line : manifest.LauncherLines) add(line);

  Row("tree", liveDir);
  Row("version", std::to_string(manifest.LatestVersion));
  Row("files", Count(files, "file", "files") + ", " + Bytes(installed) + " installed, " +
                   Bytes(served) + " served");
  ShowSignature(liveDir);
  ShowDeltas(liveDir);
  // Without --history, the folder is root + kHistoryFolder, joined here with no separator added.
  ShowHistory(historyDir.empty() ? root + kHistoryFolder : historyDir);
  return 0;
}

}  // namespace rivu::patch
