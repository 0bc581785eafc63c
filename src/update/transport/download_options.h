#pragma once
// What one download through the transport is asked to do (DownloadOptions, DownloadRoute) and
// how it ended (DownloadResult).
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "update/base/update_outcome.h"

namespace rivu {

class RateLimiter;

// Where the requests of a download go. The URL keeps the server's name (it travels in the Host
// header and, over https, in the certificate check); the connection goes to an address the pass
// resolved itself.
struct DownloadRoute {
  // libcurl connect-to entries, "HOST:PORT:ADDRESS:PORT" (an IPv6 address in brackets): the
  // connection to HOST:PORT is made to ADDRESS instead of what the name resolves to.
  std::vector<std::string> connectTo;
  // Whether a redirect may lead to a loopback, private or link-local address. Only when the
  // patch server itself has one: a public server must never steer the launcher into the
  // player's own network.
  bool privateTargetsAllowed = true;
  // The bandwidth cap this transfer's bytes count against, shared with the pass's other
  // downloads; null: no limit.
  RateLimiter* rate = nullptr;
};

struct DownloadOptions {
  // The pass's stop: once requested, the transfer stops at once (the token wakes the
  // transport).
  std::stop_token stop;
  // Every block of n bytes adds n here, when set (the job record's BytesReceived).
  std::atomic<uint64_t>* bytesReceived = nullptr;
  // With both set (and no onBytes), each block of n bytes adds n * 100 / max(expectedSize, 1)
  // to *filePercent and n * 100 / max(totalSize, 1) to *totalPercent, and the end of the data
  // sets *filePercent to 100.
  std::atomic<float>* filePercent = nullptr;
  std::atomic<float>* totalPercent = nullptr;
  uint32_t expectedSize = 0;
  double totalSize = 0;
  // A body longer than this fails the download (kBadData), whatever the server announces.
  uint64_t maxBytes = std::numeric_limits<uint64_t>::max();
  DownloadRoute route;
  // A second stop request, checked like `stop` (the pass stops the downloads of later
  // files when one file failed). `recheck` is a token whose stop says that stopRequested may
  // have changed: it wakes the waits that observe it to ask again.
  std::function<bool()> stopRequested;
  std::stop_token recheck;
  // Continues a partial body of resumeFrom bytes already in the sink: "Range: bytes=N-" with
  // "If-Range: validator". A 206 answer for exactly that range appends; any 200 answer (the
  // server ignores ranges, or the file changed) rewinds the sink (DownloadSink::Rewind) and
  // takes the whole body. maxBytes counts the kept bytes too. Needs a validator.
  uint64_t resumeFrom = 0;
  std::string validator;
  // Instead of the percentages above: called with every block's size, and with minus the kept
  // bytes when a resumed body starts over.
  std::function<void(int64_t bytes)> onBytes;
  // Called when the body begins, with the answer's validator (a strong ETag, else
  // Last-Modified; "" when it gave none) and whether the body continues the kept bytes.
  std::function<void(const std::string& validator, bool appended)> onBody;
  // The URL names content that never changes (manifest/immutable_address.h): a cache on the
  // way may answer from what it keeps, so the request need not ask it to revalidate.
  bool immutable = false;
};

struct DownloadResult {
  bool ok = false;
  FailureKind kind = FailureKind::kOther;
  // What went wrong, in one line: "HTTP 404 Not Found", "cannot connect: ...", "no data for
  // 60 s", "cannot write "...": No space left on device", "stopped".
  std::string reason;
  long status = 0;  // the final HTTP status, 0 when none arrived
  // The server refused the range asked for (416, or another range than asked): the kept bytes
  // are of no use and the next attempt starts from the beginning.
  bool discardPartial = false;
};

// A transfer fails when, for TransportSettings::stallSeconds, it receives less than this on
// average (a body that drips a few bytes a second would otherwise hold the pass forever).
inline constexpr long kStallBytesPerSecond = 512;

// Whether the download is to stop: the pass was stopped, or options.stopRequested says so.
inline bool StopAsked(const DownloadOptions& options) {
  return options.stop.stop_requested() || (options.stopRequested && options.stopRequested());
}

}  // namespace rivu
