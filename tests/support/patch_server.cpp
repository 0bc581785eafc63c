/*
 * Lays out a patch tree in nginx's document root. Publish stores each file, LZMA-compressed or
 * plain, at the path StoredPath derives, then writes a compressed manifest listing them. Tamper
 * can afterwards overwrite a stored copy so it no longer matches the manifest. LiveRequests reads
 * nginx's access log back as paths below /zv/live/.
 */
#include "support/patch_server.h"
#include "support/fingerprint_of_bytes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "codec/lzma_file.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest_writer.h"
#include "support/temp_dir.h"

namespace rivu::test {

std::string Compress(const std::string& plain) {
  return EncodeLzmaBytes(plain);
}

std::string PatchServer::StoredPath(const std::string& manifestPath, int32_t packed) const {
  // Backslashes become slashes, and only packed value 1 adds ".zip": "system\zv.dll" with packed 1
  // is stored as "zv/live/system/zv.dll.zip".
  std::string p = "zv/live/" + manifestPath;
  for (auto& c : p)
    if (c == '\\') c = '/';
  return packed == 1 ? p + ".zip" : p;
}

void PatchServer::Publish(const std::map<std::string, PublishedFile>& files,
                          const ManifestEntries& listedOnly) {
  // The old tree is removed first so that files from an earlier Publish are no longer served; a
  // published file replaces a listed-only entry of the same path.
  std::filesystem::remove_all(nginx_.root() / "zv");
  ManifestEntries entries = listedOnly;
  for (const auto& [path, file] : files) {
    std::string stored = file.packed == 1 ? Compress(file.content) : file.content;
    nginx_.Put(StoredPath(path, file.packed), stored);
    tfile_descriptor d;
    d.Path = Widen(path);
    // The fingerprint and the default Size come from the plain content; DownloadSize comes from
    // the bytes actually stored.
    d.Fingerprint = FingerprintOfBytes(file.content);
    d.Size = file.declaredSize ? *file.declaredSize : static_cast<uint32_t>(file.content.size());
    d.DownloadSize = static_cast<uint32_t>(stored.size());
    d.Version = file.version;
    d.Packed = file.packed;
    entries[d.Path] = d;
  }
  nginx_.Put("zv/live/update.crc.zip", Compress(FormatManifestText(entries)));
}

tfile_descriptor SparseZeroFile(const std::filesystem::path& path, const std::string& manifestPath,
                                uint32_t size) {
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, size);
  TFingerprintFold zeros;
  const std::string block(1 << 20, '\0');
  // Fingerprints the zeros in 1 MiB pieces with the last one cut short: a size of 2.5 MiB is fed
  // as 1, 1 and 0.5 MiB.
  for (uint64_t done = 0; done < size; done += block.size())
    zeros.Add(std::string_view(block).substr(0, std::min<uint64_t>(block.size(), size - done)));
  tfile_descriptor entry;
  entry.Path = Widen(manifestPath);
  entry.Fingerprint = zeros.Result();
  entry.Size = size;
  entry.DownloadSize = size;
  entry.Version = 1;
  entry.Packed = 0;
  return entry;
}

void PatchServer::Tamper(const std::string& manifestPath, const std::string& storedBytes) {
  nginx_.Put(StoredPath(manifestPath, 1), storedBytes);
}

std::vector<std::string> PatchServer::LiveRequests() const {
  std::vector<std::string> out;
  for (const auto& r : nginx_.Requests()) {
    // The tree is laid out without addresses that never change: a pass asks for one once,
    // gets 404 and goes on with the live paths, which are what the tests follow.
    if (r.uri.starts_with("/zv/live/rivu-by-version/") && r.status == 404) continue;
    // substr(9) drops the 9 characters of "/zv/live/".
    if (r.uri.rfind("/zv/live/", 0) == 0) out.push_back(r.uri.substr(9));
  }
  return out;
}

}  // namespace rivu::test
