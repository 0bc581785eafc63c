#pragma once
// A patch server for the engine tests: a real nginx whose document root holds "zv/live/" as
// the publisher's tool writes it — every game file LZMA-compressed as PATH.zip (or plain), and
// the compressed manifest "update.crc.zip".
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "manifest/file_descriptor.h"
#include "manifest/manifest.h"
#include "support/nginx_server.h"

namespace rivu::test {

struct PublishedFile {
  std::string content;
  uint32_t version = 1;
  int32_t packed = 1;
  // The size the manifest declares, when it is not the content's (a hostile server's claim).
  std::optional<uint32_t> declaredSize = std::nullopt;
};

class PatchServer {
 public:
  explicit PatchServer(const std::string& extraServerConfig = "",
                       const std::string& extraHttpConfig = "")
      : nginx_(extraServerConfig, std::nullopt, extraHttpConfig) {}

  // Publishes `files` (keys are manifest paths with "\" separators, UTF-8), replacing what was
  // published before; the manifest lists exactly these files, and besides them the entries
  // `listedOnly`, which the server does not hold (files the client has, too big to publish).
  void Publish(const std::map<std::string, PublishedFile>& files,
               const ManifestEntries& listedOnly = {});
  // Replaces the stored copy of one file behind the manifest's back.
  void Tamper(const std::string& manifestPath, const std::string& storedBytes);

  NginxServer& nginx() { return nginx_; }
  // The request paths below /zv/live/, in order, e.g. "system/zv.dll.zip", but the 404s of
  // addresses that never change (manifest/immutable_address.h), which this tree does not hold.
  std::vector<std::string> LiveRequests() const;

 private:
  std::string StoredPath(const std::string& manifestPath, int32_t packed) const;
  NginxServer nginx_;
};

// Makes `path` (and its folders) a sparse file of `size` zero bytes, which takes no room on
// disk, and returns the manifest entry that lists it as `manifestPath` (plain, version 1): an
// installed file that is up to date, for Publish's `listedOnly`.
tfile_descriptor SparseZeroFile(const std::filesystem::path& path, const std::string& manifestPath,
                                uint32_t size);

// LZMA-alone bytes of `plain`, as the publisher stores them.
std::string Compress(const std::string& plain);

}  // namespace rivu::test
