#include "update/download_file.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "update/url_path.h"

namespace rivu {
namespace {

constexpr size_t kBlockSize = 8192;
// libcurl's receive buffer; what arrives is handed on in blocks of kBlockSize.
constexpr long kReceiveBufferSize = 512 * 1024;

std::mutex gHandleMutex;  // serialises downloads that share the handle
CURL* gInternetHandle = nullptr;
DownloadTimeouts gTimeouts;

// The process-wide handle: created on first use and never closed, so that its connection cache
// keeps the server connection alive between downloads.
CURL* InternetHandle() {
  if (!gInternetHandle) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (initialised) gInternetHandle = curl_easy_init();
  }
  return gInternetHandle;
}

// One download in progress: the sink is opened only once the final response is known to be a
// success, right before its first block (or at the end, for an empty body).
struct Transfer {
  CURL* curl;
  DownloadSink& sink;
  const DownloadOptions& options;
  double fileDivisor;
  double totalDivisor;
  uint64_t received = 0;
  bool opened = false;
  bool openedOk = false;
  bool sinkFailed = false;  // the sink refused (file error, too much data)
  bool cancelled = false;   // stopped by the job's Cancelled
  // A stop requested before the call still lets the server answer first, so that a success
  // creates the (empty) file as any download does before its first block.
  bool cancelledAtStart = false;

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
    if (!StatusIsSuccess()) return false;
    openedOk = sink.Open();
    if (!openedOk) sinkFailed = true;
    return openedOk;
  }

  bool StopRequested() {
    if (options.job && options.job->Cancelled.load()) cancelled = true;
    return cancelled;
  }

  bool Deliver(const char* data, size_t size) {
    if (!Open()) return false;
    for (size_t done = 0; done < size;) {
      if (StopRequested()) return false;
      size_t n = std::min(kBlockSize, size - done);
      if (n > options.maxBytes - received) {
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
      if (options.job && options.progress) {
        TUpdateThreadParam::AddPercent(options.job->FilePercent, n * 100.0 / fileDivisor);
        TUpdateThreadParam::AddPercent(options.job->TotalPercent, n * 100.0 / totalDivisor);
      }
    }
    return true;
  }

  std::string failure = {};  // set when the cap refused the body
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

// The kind and text of a transfer that libcurl ended with `rc`.
void DescribeCurlFailure(CURLcode rc, const char* detail, DownloadResult& result) {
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
  std::lock_guard lock(gHandleMutex);
  gTimeouts = timeouts;
}

DownloadTimeouts GetDownloadTimeouts() {
  std::lock_guard lock(gHandleMutex);
  return gTimeouts;
}

DownloadResult Download(std::u16string_view url, DownloadSink& sink,
                        const DownloadOptions& options) {
  DownloadResult result;
  std::lock_guard lock(gHandleMutex);
  CURL* curl = InternetHandle();
  if (!curl) {
    result.reason = "the HTTP library cannot be started";
    return result;
  }

  Transfer t{curl, sink, options, std::max<double>(options.expectedSize, 1.0),
             std::max(options.totalSize, 1.0)};
  t.cancelledAtStart = options.job && options.job->Cancelled.load();
  std::string encoded = EncodeUrlForTransfer(url);
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_reset(curl);  // keeps the connection cache
  curl_easy_setopt(curl, CURLOPT_URL, encoded.c_str());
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
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, gTimeouts.connectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, gTimeouts.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Always from the server, never from a cache on the way.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  result.status = t.ResponseCode();

  bool ok = rc == CURLE_OK && !t.sinkFailed;
  // An empty body delivers no block, and a stop may end the transfer before the first one:
  // a successful answer still opens the sink, and the stop request is honoured after that.
  if ((ok || t.cancelled) && !t.Open()) ok = false;
  if (t.StopRequested()) ok = false;
  if (t.openedOk && !sink.Close()) {
    ok = false;
    t.sinkFailed = true;
  }
  if (ok) {
    if (options.job && options.progress) options.job->FilePercent = 100.0f;
    result.ok = true;
    result.kind = FailureKind::kNone;
    return result;
  }

  // Why it failed, most telling cause first.
  if (t.cancelled) {
    result.kind = FailureKind::kCancelled;
    result.reason = "stopped";
  } else if (t.sinkFailed) {
    result.kind = t.failure.empty() ? sink.FailureKindOf() : FailureKind::kBadData;
    result.reason = t.failure.empty() ? sink.Failure() : t.failure;
  } else if (result.status != 0 && !t.StatusIsSuccess()) {
    result.kind = result.status >= 400 && result.status < 500 ? FailureKind::kNotOnServer
                                                              : FailureKind::kServerError;
    result.reason = "the server answered HTTP " + std::to_string(result.status);
    if (result.status >= 300 && result.status < 400) result.reason += " (redirect refused)";
  } else {
    DescribeCurlFailure(rc, errorText, result);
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
