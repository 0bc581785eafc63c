#include "update/download_file.h"

#include <curl/curl.h>
#include <curl/header.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "update/download_lanes.h"
#include "update/proxy_environment.h"
#include "update/rate_limiter.h"
#include "update/redirect_check.h"
#include "update/url_path.h"

namespace rivu {
namespace {

constexpr size_t kBlockSize = 8192;
// libcurl's receive buffer; what arrives is handed on in blocks of kBlockSize.
constexpr long kReceiveBufferSize = 512 * 1024;
// The most bytes of a redirect answer's body that are read (and dropped).
constexpr uint64_t kMaxRedirectBody = 64 * 1024;

std::mutex gHandleMutex;  // serialises downloads that share the handle
CURL* gInternetHandle = nullptr;
std::mutex gTimeoutsMutex;
DownloadTimeouts gTimeouts;

// The process-wide handle: created on first use and never closed, so that its connection cache
// keeps the server connection alive between downloads.
CURL* InternetHandle() {
  if (!gInternetHandle && HttpLibraryReady()) gInternetHandle = curl_easy_init();
  return gInternetHandle;
}

// The value of the final answer's header `name`; "" when it has none.
std::string AnswerHeader(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return {};
  return header->value ? header->value : "";
}

// What a later request may send as If-Range: a strong ETag, else Last-Modified.
std::string ValidatorOf(CURL* curl) {
  std::string etag = AnswerHeader(curl, "ETag");
  if (!etag.empty() && etag.rfind("W/", 0) != 0 && etag.size() < 256) return etag;
  std::string modified = AnswerHeader(curl, "Last-Modified");
  return modified.size() < 256 ? modified : std::string();
}

// The first byte of a 206 answer's "Content-Range: bytes FIRST-LAST/TOTAL"; -1 when it is
// not of that form.
long long RangeStart(const std::string& contentRange) {
  const std::string prefix = "bytes ";
  if (contentRange.rfind(prefix, 0) != 0) return -1;
  long long first = 0;
  size_t i = prefix.size(), digits = 0;
  for (; i < contentRange.size() && contentRange[i] >= '0' && contentRange[i] <= '9'; ++i) {
    if (++digits > 18) return -1;
    first = first * 10 + (contentRange[i] - '0');
  }
  return digits && i < contentRange.size() && contentRange[i] == '-' ? first : -1;
}

// One download in progress: the sink is opened only once the final response is known to be a
// success, right before its first block (or at the end, for an empty body).
struct Transfer {
  CURL* curl;
  DownloadSink& sink;
  const DownloadOptions& options;
  double fileDivisor;
  double totalDivisor;
  uint64_t received = 0;  // the body's bytes in the sink, kept bytes of a resumed body included
  bool opened = false;
  bool openedOk = false;
  bool sinkFailed = false;  // the sink refused (file error, too much data)
  bool cancelled = false;   // stopped by the job's Cancelled
  // A stop requested before the call still lets the server answer first, so that a success
  // creates the (empty) file as any download does before its first block.
  bool cancelledAtStart = false;
  bool resuming = false;      // asked for the rest after options.resumeFrom bytes
  bool rangeRefused = false;  // answered with another range than the one asked for
  uint64_t redirectBody = 0;  // bytes of redirect answers dropped
  std::string failure = {};   // set when the cap or the range check refused the body
  FailureKind failureKind = FailureKind::kBadData;

  long ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool StatusIsSuccess() const {
    long code = ResponseCode();
    return code >= 200 && code < 300;
  }

  bool Open() {
    if (opened) return openedOk;
    opened = true;
    const long code = ResponseCode();
    if (code < 200 || code >= 300) {
      if (resuming && code == 416) rangeRefused = true;
      return false;
    }
    bool appended = false;
    if (resuming && code == 206) {
      if (RangeStart(AnswerHeader(curl, "Content-Range")) !=
          static_cast<long long>(options.resumeFrom)) {
        rangeRefused = true;
        return false;
      }
      appended = true;
    } else if (resuming) {
      // The whole body instead of the rest: the kept bytes go, and their progress with them.
      if (!sink.Rewind()) {
        sinkFailed = true;
        return false;
      }
      if (options.onBytes) options.onBytes(-static_cast<int64_t>(received));
      received = 0;
    }
    openedOk = sink.Open();
    if (!openedOk) {
      sinkFailed = true;
      return false;
    }
    if (options.onBody) options.onBody(ValidatorOf(curl), appended);
    return true;
  }

  bool StopRequested() {
    if ((options.job && options.job->Cancelled.load()) ||
        (options.stopRequested && options.stopRequested()))
      cancelled = true;
    return cancelled;
  }

  bool Deliver(const char* data, size_t size) {
    const long code = ResponseCode();
    if (code >= 300 && code < 400) {
      // A redirect's own body is dropped (within reason), so that its connection can stay.
      redirectBody += size;
      return redirectBody <= kMaxRedirectBody;
    }
    if (!Open()) return false;
    for (size_t done = 0; done < size;) {
      if (StopRequested()) return false;
      size_t n = std::min(kBlockSize, size - done);
      if (n > options.maxBytes - std::min(received, options.maxBytes)) {
        sinkFailed = true;
        failure =
            "the answer is longer than the " + std::to_string(options.maxBytes) + " bytes expected";
        return false;
      }
      if (!sink.Write(data + done, n)) {
        sinkFailed = true;
        return false;
      }
      received += n;
      done += n;
      if (options.job) options.job->BytesReceived += n;
      if (options.onBytes) {
        options.onBytes(static_cast<int64_t>(n));
      } else if (options.job && options.progress) {
        TUpdateThreadParam::AddPercent(options.job->FilePercent, n * 100.0 / fileDivisor);
        TUpdateThreadParam::AddPercent(options.job->TotalPercent, n * 100.0 / totalDivisor);
      }
      // Holding the next read back is what keeps the transfer under the cap.
      if (options.route.rate && !options.route.rate->Admit(n, [this] { return StopRequested(); }))
        return false;
    }
    return true;
  }
};

size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->Deliver(data, size)) return CURL_WRITEFUNC_ERROR;
  return size;
}

// Lets a stop request end a transfer that is waiting for data.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->StopRequested()) return 0;
  if (t->cancelledAtStart) {
    long code = t->ResponseCode();  // wait for the final answer (not a redirect)
    if (code == 0 || (code >= 300 && code < 400)) return 0;
  }
  return 1;
}

// The server's certificate is sound but out of date: past its end or before its start (the
// server's fault, or this computer's clock is wrong). `verifyResult` is libcurl's
// CURLINFO_SSL_VERIFYRESULT, OpenSSL's X509_V_ERR_* code.
const char* CertificateOutOfDate(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "not yet valid";
    default:
      return nullptr;
  }
}

// The kind and text of a transfer that libcurl ended with `rc`.
void DescribeCurlFailure(CURLcode rc, const char* detail, long verifyResult,
                         DownloadResult& result) {
  const std::string text = (detail && *detail) ? detail : curl_easy_strerror(rc);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      result.kind = FailureKind::kServerUnreachable;
      result.reason = "the server's name does not resolve: " + text;
      break;
    case CURLE_COULDNT_CONNECT:
      result.kind = FailureKind::kServerUnreachable;
      result.reason = "cannot connect to the server: " + text;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      result.kind = FailureKind::kTimeout;
      result.reason = "the server stopped sending: " + text;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      result.kind = FailureKind::kServerError;
      result.reason = "redirect refused: " + text;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      if (const char* when = CertificateOutOfDate(verifyResult)) {
        result.kind = FailureKind::kSignatureExpired;
        result.reason =
            std::string("the server's certificate is out of date (") + when + "): " + text;
        break;
      }
      [[fallthrough]];
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
      result.kind = FailureKind::kServerUnreachable;
      result.reason = "the server's certificate is not trusted: " + text;
      break;
    default:
      result.kind = FailureKind::kServerUnreachable;
      result.reason = "the connection failed: " + text;
      break;
  }
}

}  // namespace

void SetDownloadTimeouts(DownloadTimeouts timeouts) {
  std::lock_guard lock(gTimeoutsMutex);
  gTimeouts = timeouts;
}

DownloadTimeouts GetDownloadTimeouts() {
  std::lock_guard lock(gTimeoutsMutex);
  return gTimeouts;
}

namespace {

// Sets up `curl` for one request to `url`. `headers` is kept by the caller until the transfer
// ends.
void Prepare(CURL* curl, const std::string& url, const DownloadOptions& options,
             const DownloadTimeouts& timeouts, Transfer& t, char* errorText, curl_slist* headers,
             curl_slist* connectTo) {
  curl_easy_reset(curl);  // keeps the connection cache
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "rivu");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // HTTPS peers are always verified; RIVU_CA_BUNDLE names a PEM file of certificate
  // authorities to use instead of the system bundle file (a test CA, a private server's CA).
  if (const char* bundle = std::getenv("RIVU_CA_BUNDLE"); bundle && *bundle) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
  }
  // Redirects are followed by Download itself, after checking where they lead.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // One decision for libcurl and the pinning (proxy_environment.h): libcurl is told the proxy,
  // or that there is none, and reads no proxy variable itself. The connection is pinned to the
  // checked address only when no proxy makes it.
  const std::string proxy = ProxyFor(url);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (connectTo && proxy.empty()) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
  // Under a cap a transfer may be held below the stall limit on purpose: the limit follows the
  // cap down (a download sharing it with three others gets at least a quarter of it).
  long stallLimit = kStallBytesPerSecond;
  if (options.route.rate) {
    stallLimit = static_cast<long>(
        std::clamp<uint64_t>(options.route.rate->BytesPerSecond() / 8, 1, kStallBytesPerSecond));
  }
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, stallLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

}  // namespace

DownloadResult Download(std::u16string_view url, DownloadSink& sink,
                        const DownloadOptions& options) {
  return Download(EncodeUrlForTransfer(url), sink, options);
}

DownloadResult Download(const std::string& url, DownloadSink& sink,
                        const DownloadOptions& options) {
  DownloadResult result;
  std::unique_lock<std::mutex> shared;
  CURL* curl = nullptr;
  const DownloadTimeouts timeouts = GetDownloadTimeouts();
  if (options.lane) {
    curl = options.lane->Handle();
  } else {
    shared = std::unique_lock(gHandleMutex);
    curl = InternetHandle();
  }
  if (!curl) {
    result.reason = "the HTTP library cannot be started";
    return result;
  }

  Transfer t{curl, sink, options, std::max<double>(options.expectedSize, 1.0),
             std::max(options.totalSize, 1.0)};
  t.cancelledAtStart = t.StopRequested();
  t.cancelled = false;
  const bool resuming = options.resumeFrom > 0 && !options.validator.empty();
  t.resuming = resuming;
  if (resuming) t.received = options.resumeFrom;
  char errorText[CURL_ERROR_SIZE] = {};

  // Always from the server, never from a cache on the way.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  if (resuming) {
    headers = curl_slist_append(
        headers, ("Range: bytes=" + std::to_string(options.resumeFrom) + "-").c_str());
    headers = curl_slist_append(headers, ("If-Range: " + options.validator).c_str());
  }
  curl_slist* connectTo = nullptr;
  for (const std::string& entry : options.route.connectTo)
    connectTo = curl_slist_append(connectTo, entry.c_str());

  std::string current = url;
  CURLcode rc = CURLE_OK;
  std::string refused;  // why a redirect was not followed
  for (int hop = 0;; ++hop) {
    t.opened = t.openedOk = false;
    Prepare(curl, current, options, timeouts, t, errorText, headers, connectTo);
    rc = curl_easy_perform(curl);
    const long code = t.ResponseCode();
    if (code < 300 || code >= 400 || t.opened) break;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!location || !*location) break;
    if (hop >= 10) {
      refused = "more than 10 redirects";
      break;
    }
    RedirectCheck check =
        CheckRedirect(location, options.route.privateTargetsAllowed, options.route.connectTo);
    if (!check.allowed) {
      refused = check.reason;
      break;
    }
    current = location;
    curl_slist_free_all(connectTo);
    connectTo =
        check.connectTo.empty() ? nullptr : curl_slist_append(nullptr, check.connectTo.c_str());
    errorText[0] = '\0';
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  curl_slist_free_all(connectTo);
  result.status = t.ResponseCode();
  if (resuming && result.status == 416) t.rangeRefused = true;
  result.discardPartial = t.rangeRefused;

  bool ok = rc == CURLE_OK && !t.sinkFailed && refused.empty();
  // An empty body delivers no block, and a stop may end the transfer before the first one:
  // a successful answer still opens the sink, and the stop request is honoured after that.
  if ((ok || t.cancelled) && refused.empty() && !t.Open()) ok = false;
  if (t.StopRequested()) ok = false;
  if (t.openedOk && !sink.Close()) {
    ok = false;
    t.sinkFailed = true;
  }
  if (ok) {
    if (options.job && options.progress && !options.onBytes) options.job->FilePercent = 100.0f;
    result.ok = true;
    result.kind = FailureKind::kNone;
    return result;
  }

  // Why it failed, most telling cause first.
  if (t.cancelled) {
    result.kind = FailureKind::kCancelled;
    result.reason = "stopped";
  } else if (!refused.empty()) {
    result.kind = FailureKind::kServerError;
    result.reason = "redirect refused: " + refused;
  } else if (t.sinkFailed) {
    result.kind = t.failure.empty() ? sink.FailureKindOf() : t.failureKind;
    result.reason = t.failure.empty() ? sink.Failure() : t.failure;
  } else if (t.rangeRefused) {
    result.kind = FailureKind::kServerError;
    result.reason =
        "the server refused to continue the download (HTTP " + std::to_string(result.status) + ")";
  } else if (result.status != 0 && !t.StatusIsSuccess()) {
    result.kind = result.status >= 400 && result.status < 500 ? FailureKind::kNotOnServer
                                                              : FailureKind::kServerError;
    result.reason = "the server answered HTTP " + std::to_string(result.status);
    if (result.status >= 300 && result.status < 400) result.reason += " (redirect refused)";
  } else {
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    DescribeCurlFailure(rc, errorText, verifyResult, result);
  }
  return result;
}

bool DownloadFile(std::u16string_view url, std::u16string_view path, TUpdateThreadParam* job,
                  uint32_t ExpectedSize, double TotalSize) {
  FileSink sink(path);
  DownloadOptions options;
  options.job = job;
  options.expectedSize = ExpectedSize;
  options.totalSize = TotalSize;
  return Download(url, sink, options).ok;
}

}  // namespace rivu
