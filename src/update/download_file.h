#pragma once
// HTTP download of one URL into a local file (or any sink), with progress, a stop request,
// a size cap and an exact reason for every failure.
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/text.h"
#include "update/download_sink.h"
#include "update/update_outcome.h"
#include "update/update_thread_param.h"

namespace rivu {

// Fetches `url` (as composed: "\" in the path is fine) into `path`, creating the file's folders.
// True when the whole body of a 2xx response was written. On the way, each block of n bytes
// (at most 8192) adds n * 100 / max(ExpectedSize, 1) to job->FilePercent and
// n * 100 / max(TotalSize, 1.0) to job->TotalPercent; the end of the data sets FilePercent to
// exactly 100. `job` may be null.
//
// Failures, all reported as false and never raised: no connection, a final status outside 2xx,
// a redirect to a scheme other than http/https or more than 10 redirects, a connect that takes
// over 30 s, a body that delivers (almost) nothing for 60 s, a body cut short (connection reset,
// fewer bytes than announced), folders or file that cannot be created or written, and
// job->Cancelled, which is checked before every block. When the server's answer is a failure
// before the body starts, the local file is not touched; after a stop or an error mid-body the
// bytes written so far stay in the file.
//
// Downloads without a lane of their own (see download_lanes.h) share one process-wide connection
// handle ("Internet handle"), created by the first call and kept for the life of the process, so
// consecutive downloads from one server reuse a kept-alive connection. User agent "rivu";
// proxies from the environment (http_proxy, https_proxy, all_proxy, no_proxy, as libcurl reads
// them), decided by proxy_environment.h and handed to libcurl explicitly. Redirects are followed
// here, not by libcurl: at most 10, only to http and https, and each target's address is looked
// up and checked before the connection (see DownloadRoute) and the connection is pinned to the
// address that was checked (unless a proxy from the environment makes the connection: then the
// proxy resolves the target, proxy_environment.h). An https URL
// is verified against the system's certificate authorities and, when the environment variable
// RIVU_CA_BUNDLE names a PEM file, the authorities in it instead of the system bundle file (the
// system's certificate folder still counts; Debian's libcurl ignores SSL_CERT_FILE).
// Verification of the peer and its name is never switched off.
bool DownloadFile(std::u16string_view url, std::u16string_view path, TUpdateThreadParam* job,
                  uint32_t ExpectedSize, double TotalSize);

class DownloadLane;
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
  // Its Cancelled is checked before every block and at least once a second while the transfer
  // waits; with `progress` the blocks also add to its percentages as DownloadFile describes.
  TUpdateThreadParam* job = nullptr;
  bool progress = true;
  uint32_t expectedSize = 0;
  double totalSize = 0;
  // A body longer than this fails the download (kBadData), whatever the server announces.
  uint64_t maxBytes = std::numeric_limits<uint64_t>::max();
  DownloadRoute route;
  // A second stop request, checked like job->Cancelled (the pass stops the downloads of later
  // files when one file failed).
  std::function<bool()> stopRequested;
  // The connection handle to use; null: the process-wide one (one download at a time).
  DownloadLane* lane = nullptr;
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

// The download of DownloadFile into any sink, with the options above. The sink is opened only
// after a successful final answer.
DownloadResult Download(std::u16string_view url, DownloadSink& sink,
                        const DownloadOptions& options);
// The same for a URL already in the form it travels in (url_path.h): sent as it is.
DownloadResult Download(const std::string& url, DownloadSink& sink, const DownloadOptions& options);

// Time limits of the downloads in seconds; tests shorten them. A transfer fails when, for
// stallSeconds, it receives less than kStallBytesPerSecond on average (a body that drips a few
// bytes a second would otherwise hold the pass forever).
inline constexpr long kStallBytesPerSecond = 512;
// A game file whose transfer fails on the way (no connection, connection lost, the server
// stalled, a 5xx answer) is tried again kDownloadRetries times, after retryDelayMs, then
// twice and four times that.
inline constexpr int kDownloadRetries = 3;
struct DownloadTimeouts {
  long connectSeconds = 30;
  long stallSeconds = 60;
  long retryDelayMs = 1000;
};
void SetDownloadTimeouts(DownloadTimeouts timeouts);
DownloadTimeouts GetDownloadTimeouts();

}  // namespace rivu
