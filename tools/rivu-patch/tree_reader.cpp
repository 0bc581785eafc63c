/*
 * Provides two TreeReaders behind the same interface. FolderReader opens files below a live
 * folder. HttpReader downloads each one through Transport into an unnamed temporary file and hands
 * back that file's descriptor. Both set `missing` apart from other failures, so callers can accept
 * an absent optional file while still reporting real errors. Size costs only a stat on a folder
 * but a full download over HTTP. IsTreeUrl decides which reader a given location calls for.
 */
#include "tree_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core_count.h"
#include "platform/text.h"
#include "update/transport/download_sink.h"
#include "update/transport/transport.h"
#include "update/transport/url_path.h"

namespace rivu::patch {

namespace {

// Manifest and delta names use backslashes, which become slashes for a filesystem path.
std::string Slashed(const std::string& relative) {
  std::string out = relative;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

class FolderReader : public TreeReader {
 public:
  explicit FolderReader(std::string liveDir) : liveDir_(std::move(liveDir)) {}

  std::string Where(const std::string& relative) const override {
    return liveDir_ + "/" + Slashed(relative);
  }

  ReadResult Read(const std::string& relative, uint64_t maxBytes) override {
    ReadResult result;
    const std::string path = Where(relative);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
      // errno comes from whichever of open or fstat failed. ENOTDIR counts as missing as well, for
      // the case where a path component is a regular file.
      result.missing = errno == ENOENT || errno == ENOTDIR;
      result.problem =
          result.missing ? "missing" : std::string("cannot read: ") + std::strerror(errno);
      return result;
    }
    if (!S_ISREG(st.st_mode)) {
      result.problem = "not a regular file";
      return result;
    }
    // The size is checked before anything is read, so a file over the cap is refused without being
    // read.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      result.problem = "too large (" + std::to_string(st.st_size) + " bytes)";
      return result;
    }
    result.fd = std::move(fd);
    return result;
  }

  std::optional<uint64_t> Size(const std::string& relative, ReadResult& result) override {
    struct stat st {};
    if (::stat(Where(relative).c_str(), &st) != 0) {
      result.missing = errno == ENOENT || errno == ENOTDIR;
      result.problem =
          result.missing ? "missing" : std::string("cannot read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      result.problem = "not a regular file";
      return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
  }

  // Folder reads are limited by the machine's CPU cores, while HTTP reads are limited by the
  // transport's request limit.
  unsigned Parallel() const override { return CoreCount(); }

 private:
  std::string liveDir_;
};

// Counts the body without keeping it.
class CountingSink : public DownloadSink {
 public:
  bool Open() override { return true; }
  bool Write(const char*, size_t count) override {
    bytes_ += count;
    return true;
  }
  bool Close() override { return true; }
  // Resets the count when the transport restarts a body, so a retried download is not counted
  // twice.
  bool Rewind() override {
    bytes_ = 0;
    return true;
  }
  uint64_t bytes() const { return bytes_; }

 private:
  uint64_t bytes_ = 0;
};

// An unnamed file in the temporary folder that vanishes with its descriptor.
UniqueFd AnonymousFile(std::string& problem) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rivu-verify-XXXXXX";
  UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd.Valid()) {
    problem = "cannot make a temporary file \"" + pattern + "\": " + std::strerror(errno);
    return fd;
  }
  ::unlink(pattern.c_str());
  return fd;
}

// The transport's settings: the certificate authorities of RIVU_CA_BUNDLE when it is set, as
// the launcher takes them.
TransportSettings ReaderSettings() {
  TransportSettings settings;
  if (const char* bundle = std::getenv("RIVU_CA_BUNDLE"); bundle && *bundle)
    settings.caBundle = bundle;
  return settings;
}

class HttpReader : public TreeReader {
 public:
  // Trailing slashes are removed so that Where joins the base and the path with exactly one slash.
  explicit HttpReader(std::string baseUrl) : base_(std::move(baseUrl)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }

  std::string Where(const std::string& relative) const override {
    return base_ + "/" + EncodePathForTransfer(Widen(relative));
  }

  ReadResult Read(const std::string& relative, uint64_t maxBytes) override {
    ReadResult result;
    UniqueFd fd = AnonymousFile(result.problem);
    if (!fd.Valid()) return result;
    DescriptorSink sink(fd.Get(), relative);
    if (!Fetch(relative, sink, maxBytes, result)) return result;
    ::lseek(fd.Get(), 0, SEEK_SET);
    result.fd = std::move(fd);
    return result;
  }

  std::optional<uint64_t> Size(const std::string& relative, ReadResult& result) override {
    CountingSink sink;
    // No size cap is passed, because the body must be downloaded in full for it to be counted.
    if (!Fetch(relative, sink, UINT64_MAX, result)) return std::nullopt;
    return sink.bytes();
  }

  unsigned Parallel() const override { return transport_.Settings().maxRequests; }

 private:
  bool Fetch(const std::string& relative, DownloadSink& sink, uint64_t maxBytes,
             ReadResult& result) {
    DownloadOptions options;
    options.maxBytes = maxBytes;
    const DownloadResult got = transport_.Download(Where(relative), sink, options);
    if (got.ok) return true;
    // Only 404 and 410 count as missing. Any other failed status, or a transport error, keeps its
    // reason as the problem.
    result.missing = got.status == 404 || got.status == 410;
    result.problem = result.missing ? "missing (" + got.reason + ")" : got.reason;
    return false;
  }

  std::string base_;
  Transport transport_{ReaderSettings()};
};

}  // namespace

std::unique_ptr<TreeReader> FolderTreeReader(const std::string& liveDir) {
  return std::make_unique<FolderReader>(liveDir);
}

std::unique_ptr<TreeReader> HttpTreeReader(const std::string& baseUrl) {
  return std::make_unique<HttpReader>(baseUrl);
}

bool IsTreeUrl(const std::string& text) {
  const std::string lower = LowerAscii(text.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace rivu::patch
