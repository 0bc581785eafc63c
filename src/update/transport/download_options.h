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
  // The download's stop: once requested, the transfer stops at once (the token wakes the
  // transport). A pass gives each file's download its file's stop, which the pass's stop and
  // the failure of an earlier file request.
  std::stop_token stop;
  // Every block of n bytes adds n here, when set (the job record's BytesReceived).
  std::atomic<uint64_t>* bytesReceived = nullptr;
  // A body longer than this fails the download (kBadData), whatever the server announces.
  uint64_t maxBytes = std::numeric_limits<uint64_t>::max();
  DownloadRoute route;
  // The address's content never changes (it names its version: manifest/immutable_address.h):
  // the request lets caches on the way answer. Otherwise (the entry points: the manifest, its
  // signature, the delta index, the news) it asks for the server's own answer
  // ("Cache-Control: no-cache").
  bool immutable = false;
  // Continues a partial body of resumeFrom bytes already in the sink: "Range: bytes=N-" with
  // "If-Range: validator". A 206 answer for exactly that range appends; any 200 answer (the
  // server ignores ranges, or the file changed) rewinds the sink (DownloadSink::Rewind) and
  // takes the whole body. maxBytes counts the kept bytes too. Needs a validator.
  uint64_t resumeFrom = 0;
  std::string validator;
  // Called with every block's size, and with minus the kept bytes when a resumed body starts
  // over.
  std::function<void(int64_t bytes)> onBytes;
  // Called when the body begins, with the answer's validator (a strong ETag, else
  // Last-Modified; "" when it gave none) and whether the body continues the kept bytes.
  std::function<void(const std::string& validator, bool appended)> onBody;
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
  // The kept bytes were the whole body already (a 416 for exactly them): nothing came.
  bool keptWhole = false;
};

// A transfer fails when, for TransportSettings::stallSeconds, it receives less than this on
// average (a body that drips a few bytes a second would otherwise hold the pass forever).
inline constexpr long kStallBytesPerSecond = 512;

}  // namespace rivu
