/*
 * Puts an nginx proxy cache in front of an origin nginx. The constructor passes an http-level
 * proxy_cache_path and a server-level location that proxies to the origin and keeps every 200
 * under $uri alone. Purge and Kept read nginx's cache files directly and take each key from the
 * "KEY:" line of the file's header, so tests can list and drop entries without any purge support
 * in nginx.
 */
#include "support/edge_cache.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace rivu::test {
namespace {

namespace fs = std::filesystem;

std::string EdgeHttpConfig(const std::string& cacheFolder) {
  // levels=1:2 spreads cache files over two levels of subfolders, which is why Purge and Kept walk
  // the folder recursively.
  return "  proxy_cache_path " + cacheFolder +
         " levels=1:2 keys_zone=edge:10m inactive=1d max_size=1g use_temp_path=off;\n";
}

// Using $uri as the key leaves the query string out, and ignoring Cache-Control, Expires and
// Set-Cookie makes proxy_cache_valid the only rule for storing a 200.
std::string EdgeServerConfig(int originPort) {
  return "    location / {\n"
         "      proxy_pass http://127.0.0.1:" +
         std::to_string(originPort) +
         ";\n"
         "      proxy_http_version 1.1;\n"
         "      proxy_set_header Connection \"\";\n"
         "      proxy_cache edge;\n"
         "      proxy_cache_key $uri;\n"
         "      proxy_cache_valid 200 10m;\n"
         "      proxy_ignore_headers Cache-Control Expires Set-Cookie;\n"
         "    }\n";
}

fs::path CacheFolderOf(const NginxServer& edge) {
  return edge.folder() / "edge-cache";
}

// The key nginx wrote in the header of a cache file ("\nKEY: /zv/live/a.zip\n"), "" when none.
std::string KeyOf(const fs::path& file) {
  // Only the first 4096 bytes are read, and gcount trims the head for shorter files. The offset 6
  // skips "\nKEY: ", so a head holding "\nKEY: /a.zip\n" yields "/a.zip". A key with no newline
  // after it runs to the end of the head.
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const size_t at = head.find("\nKEY: ");
  if (at == std::string::npos) return {};
  const size_t end = head.find('\n', at + 6);
  return head.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

}  // namespace

EdgeCache::EdgeCache(const NginxServer& origin)
    : nginx_(EdgeServerConfig(origin.port()), std::nullopt,
             // The folder is made by nginx below its own; its name is fixed before the start.
             EdgeHttpConfig("edge-cache")) {}

// Removes every file whose key equals uri. remove is called before the ||, so each match is
// removed even after purged is already true. An error in the walk, such as a missing cache folder,
// ends the loop quietly.
bool EdgeCache::Purge(const std::string& uri) const {
  bool purged = false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(CacheFolderOf(nginx_), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && KeyOf(it->path()) == uri) {
      purged = fs::remove(it->path(), ec) || purged;
    }
  }
  return purged;
}

std::vector<std::string> EdgeCache::Kept() const {
  std::vector<std::string> kept;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(CacheFolderOf(nginx_), ec), end; !ec && it != end;
       it.increment(ec)) {
    // A file without a KEY line shows up as "".
    if (it->is_regular_file(ec)) kept.push_back(KeyOf(it->path()));
  }
  return kept;
}

}  // namespace rivu::test
