#include "update/transport/transfer.h"

#include <curl/header.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "platform/decimal.h"
#include "platform/text.h"
#include "update/transport/proxy_environment.h"
#include "update/transport/rate_limiter.h"

namespace rivu {
namespace {

constexpr size_t kBlockSize = 8192;
// libcurl's receive buffer of each request; what arrives is handed on in blocks of kBlockSize.
// Many requests run at once, so it stays moderate.
constexpr long kReceiveBufferSize = 128 * 1024;
// The most bytes of a redirect answer's body that are read (and dropped).
constexpr uint64_t kMaxRedirectBody = 64 * 1024;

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

// The whole length N of a 416 answer's "Content-Range: bytes */N"; -1 when it is not of that
// form.
long long UnsatisfiedRangeLength(const std::string& contentRange) {
  const std::string prefix = "bytes */";
  if (contentRange.rfind(prefix, 0) != 0) return -1;
  std::string_view length = std::string_view(contentRange).substr(prefix.size());
  length = length.substr(0, length.find_first_of(" \t"));
  const std::optional<uint64_t> n = ParseDecimal(length, 999'999'999'999'999'999ull);
  return n ? static_cast<long long>(*n) : -1;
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

size_t OnBody(char* data, size_t, size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->Deliver(data, size)) return CURL_WRITEFUNC_ERROR;
  return size;
}

// Lets a stop request end a transfer that is waiting for data.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->AbortNow() ? 1 : 0;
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

}  // namespace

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

Transfer::Transfer(CURL* handle, DownloadSink& out, const DownloadOptions& asked)
    : curl(handle), sink(out), options(asked) {}

long Transfer::ResponseCode() const {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool Transfer::StatusIsSuccess() const {
  long code = ResponseCode();
  return code >= 200 && code < 300;
}

std::string Transfer::Header(const char* name) const {
  return AnswerHeader(curl, name);
}

std::string Transfer::ContentEncoding() const {
  std::string coding = Header("Content-Encoding");
  while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.pop_back();
  return LowerAscii(coding) == "identity" ? std::string() : coding;
}

bool Transfer::KeptBytesAreWhole() const {
  return resuming && ResponseCode() == 416 &&
         UnsatisfiedRangeLength(Header("Content-Range")) ==
             static_cast<long long>(options.resumeFrom);
}

bool Transfer::Open() {
  if (opened) return openedOk;
  opened = true;
  const long code = ResponseCode();
  if (code < 200 || code >= 300) {
    if (resuming && code == 416) rangeRefused = true;
    return false;
  }
  bool appended = false;
  // A body the server encoded (Content-Encoding) arrives decoded; its ranges would count the
  // encoded bytes, so such a body is never continued: it starts over, and no validator is kept.
  const bool encoded = !ContentEncoding().empty();
  if (resuming && code == 206) {
    if (encoded || RangeStart(AnswerHeader(curl, "Content-Range")) !=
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
  if (options.onBody) options.onBody(encoded ? std::string() : ValidatorOf(curl), appended);
  return true;
}

bool Transfer::StopRequested() {
  if (options.stop.stop_requested()) cancelled = true;
  return cancelled;
}

bool Transfer::AdmitUnderCap(size_t bytes) {
  if (options.route.rate->Admit(bytes, options.stop)) return true;
  cancelled = true;
  return false;
}

bool Transfer::AbortNow() {
  if (!StopRequested()) return false;
  if (cancelledAtStart) {
    const long code = ResponseCode();  // wait for the final answer (not a redirect)
    if (code == 0 || (code >= 300 && code < 400)) return false;
  }
  return true;
}

bool Transfer::Deliver(const char* data, size_t size) {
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
    if (options.bytesReceived) *options.bytesReceived += n;
    if (options.onBytes) options.onBytes(static_cast<int64_t>(n));
    // Holding the next read back is what keeps the transfers under the cap.
    if (options.route.rate && !AdmitUnderCap(n)) return false;
  }
  return true;
}

void PrepareRequest(Transfer& t, const std::string& url, const TransportSettings& settings,
                    curl_slist* headers, curl_slist* connectTo) {
  CURL* curl = t.curl;
  const DownloadOptions& options = t.options;
  curl_easy_reset(curl);  // keeps the connection cache
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "rivu");
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Nothing is asked for but the bytes themselves ("Accept-Encoding: identity"); an answer a
  // server encoded all the same (gzip, deflate, br, zstd) is decoded on the way, so that the
  // sink, its size cap and the checks after it all see the file's own bytes.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "identity");
  // HTTPS peers are always verified, against the settings' authorities when they name a
  // file (a test CA, a private server's CA), else the system's.
  if (!settings.caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caBundle.c_str());
  // HTTP/2 when the server offers it over TLS: the requests then share one connection as
  // streams, waiting for the first connection's answer rather than opening more. Plain http
  // stays HTTP/1.1, where waiting would only hold a request back until another one ends.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  if (url.rfind("https:", 0) == 0) curl_easy_setopt(curl, CURLOPT_PIPEWAIT, 1L);
  // Redirects are followed by Download itself, after checking where they lead.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // One decision for libcurl and the pinning (proxy_environment.h): libcurl is told the proxy,
  // or that there is none, and reads no proxy variable itself. The connection is pinned to the
  // checked address only when no proxy makes it.
  t.proxy = ProxyFor(url);
  curl_easy_setopt(curl, CURLOPT_PROXY, t.proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
  if (connectTo && t.proxy.empty()) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connectSeconds);
  // Under a cap a transfer may be held below the stall limit on purpose: the limit follows the
  // cap down (a download sharing it with three others gets at least a quarter of it).
  long stallLimit = kStallBytesPerSecond;
  if (options.route.rate) {
    stallLimit = static_cast<long>(
        std::clamp<uint64_t>(options.route.rate->BytesPerSecond() / 8, 1, kStallBytesPerSecond));
  }
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, stallLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.stallSeconds);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, t.errorText);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
}

}  // namespace rivu
