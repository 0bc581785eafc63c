#pragma once
// Where `rivu-patch verify` reads a published tree from: the folder SERVER_ROOT/zv/live on this
// machine, or the URL a player is given (the folder that holds update.crc.zip), read through
// the engine's own transport as a player reads it. Paths are relative to that folder, "\" or
// "/" between levels, as the manifest and the delta index spell them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace rivu::patch {

struct ReadResult {
  UniqueFd fd;           // the content, read from its start; invalid when it could not be had
  bool missing = false;  // the file is not there (no such file; HTTP 404 or 410)
  std::string problem;   // why it could not be had: "missing", "HTTP 403 Forbidden", ...
};

class TreeReader {
 public:
  virtual ~TreeReader() = default;
  // Where `relative` lies, for messages: a native path or a URL.
  virtual std::string Where(const std::string& relative) const = 0;
  // The whole file at `relative`, at most `maxBytes` of it (more is a problem). May be called
  // from many threads at once.
  virtual ReadResult Read(const std::string& relative, uint64_t maxBytes) = 0;
  // Its size without its content where that is cheap (a folder); a reader that must fetch the
  // file counts its bytes without keeping them. Nothing, with `result.problem` set, when it
  // cannot be had.
  virtual std::optional<uint64_t> Size(const std::string& relative, ReadResult& result) = 0;
  // How many files are best read at once: a few per core on disk, many over a network.
  virtual unsigned Parallel() const = 0;
};

// The tree in the folder `liveDir`.
std::unique_ptr<TreeReader> FolderTreeReader(const std::string& liveDir);
// The tree served at `baseUrl` (http or https, no trailing "/" needed).
std::unique_ptr<TreeReader> HttpTreeReader(const std::string& baseUrl);

// True when `text` names a URL (http:// or https://) rather than a folder.
bool IsTreeUrl(const std::string& text);

}  // namespace rivu::patch
