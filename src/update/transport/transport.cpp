#include "update/transport/transport.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/one_shot_signal.h"
#include "update/transport/http_url.h"
#include "update/transport/redirect_check.h"
#include "update/transport/server_gate.h"
#include "update/transport/transfer.h"
#include "update/transport/url_path.h"

namespace rivu {
namespace {

// libcurl wants its initialisation once per process, before the first handle.
bool HttpLibraryReady() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

constexpr int kMaxRedirects = 10;
// The most times one download goes again after the server turned it away for the number of
// requests at once (server_gate.h).
constexpr int kMostTurnedAway = 16;

// The request headers of a download, and where its connections go; freed with the object.
struct RequestLists {
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;

  explicit RequestLists(const Transfer& t) {
    // An entry point always from the server, never from a cache on the way; an address whose
    // content never changes may come from any cache.
    if (!t.options.immutable) {
      headers = curl_slist_append(headers, "Cache-Control: no-cache");
      headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    if (t.resuming) {
      const DownloadOptions& o = t.options;
      headers = curl_slist_append(headers,
                                  ("Range: bytes=" + std::to_string(o.resumeFrom) + "-").c_str());
      headers = curl_slist_append(headers, ("If-Range: " + o.validator).c_str());
    }
    for (const std::string& entry : t.options.route.connectTo)
      connectTo = curl_slist_append(connectTo, entry.c_str());
  }
  ~RequestLists() {
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
  }
  RequestLists(const RequestLists&) = delete;
  RequestLists& operator=(const RequestLists&) = delete;

  // The next hop's connection goes to `entry` ("" : where its name resolves).
  void PinTo(const std::string& entry) {
    curl_slist_free_all(connectTo);
    connectTo = entry.empty() ? nullptr : curl_slist_append(nullptr, entry.c_str());
  }
};

// How the walk along the redirects ended.
struct HopsEnd {
  CURLcode rc = CURLE_OK;
  std::string refused;  // why a redirect was not followed; "" when none was refused
  std::string url;      // the last request's URL when redirects led away from the first; ""
};

// `proxy` as a message may show it: without a user name or password.
std::string ProxyShown(const std::string& proxy) {
  const size_t scheme = proxy.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = proxy.find('@', start);
  if (at == std::string::npos || proxy.find('/', start) < at) return proxy;
  return proxy.substr(0, start) + proxy.substr(at + 1);
}

// Why a request through a proxy failed at the proxy, not at the server; false when it did not.
bool ExplainProxyFailure(Transfer& t, const HopsEnd& end, DownloadResult& result) {
  if (t.proxy.empty()) return false;
  const std::string proxy = ProxyShown(t.proxy);
  long tunnel = 0;
  curl_easy_getinfo(t.curl, CURLINFO_HTTP_CONNECTCODE, &tunnel);
  if (result.status == 407 || tunnel == 407) {
    result.reason = "the proxy " + proxy + " asks for a user name and password (HTTP 407)";
  } else if (tunnel >= 300) {
    result.reason = "the proxy " + proxy + " refused the connection to the server (HTTP " +
                    std::to_string(tunnel) + ")";
  } else if (end.rc == CURLE_COULDNT_CONNECT || end.rc == CURLE_COULDNT_RESOLVE_PROXY) {
    result.reason = "cannot reach the proxy " + proxy + ": " +
                    (t.errorText[0] ? t.errorText : curl_easy_strerror(end.rc));
  } else {
    return false;
  }
  result.kind = FailureKind::kProxy;
  return true;
}

// Why a download that did not succeed failed, most telling cause first.
void ExplainFailure(Transfer& t, const HopsEnd& end, DownloadResult& result) {
  if (t.cancelled) {
    result.kind = FailureKind::kCancelled;
    result.reason = "stopped";
  } else if (!end.refused.empty()) {
    result.kind = FailureKind::kServerError;
    result.reason = "redirect refused: " + end.refused;
  } else if (t.sinkFailed) {
    result.kind = t.failure.empty() ? t.sink.FailureKindOf() : t.failureKind;
    result.reason = t.failure.empty() ? t.sink.Failure() : t.failure;
  } else if (ExplainProxyFailure(t, end, result)) {
    // The proxy's failure, said there.
  } else if (t.rangeRefused) {
    result.kind = FailureKind::kServerError;
    result.reason =
        "the server refused to continue the download (HTTP " + std::to_string(result.status) + ")";
  } else if (result.status != 0 && !t.StatusIsSuccess()) {
    result.kind = result.status >= 400 && result.status < 500 ? FailureKind::kNotOnServer
                                                              : FailureKind::kServerError;
    result.reason = "the server answered HTTP " + std::to_string(result.status);
    if (result.status >= 300 && result.status < 400) result.reason += " (redirect refused)";
  } else if (end.rc == CURLE_BAD_CONTENT_ENCODING) {
    // Decoded on the way (transfer.cpp) when the coding is one libcurl knows and intact.
    result.kind = FailureKind::kServerError;
    const std::string coding = t.ContentEncoding();
    result.reason = "the server sent the file encoded (Content-Encoding: " +
                    (coding.empty() ? std::string("unknown") : coding.substr(0, 64)) +
                    "), which cannot be decoded: " +
                    (t.errorText[0] ? t.errorText : curl_easy_strerror(end.rc));
  } else {
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(t.curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    DescribeCurlFailure(end.rc, t.errorText, verifyResult, result);
  }
  // After redirects, the address that failed is not the one asked for.
  if (!end.url.empty() && result.kind != FailureKind::kCancelled)
    result.reason += " (at " + end.url + ", where redirects led)";
}

// The result of a download whose last request ended as `end`.
DownloadResult Conclude(Transfer& t, const HopsEnd& end) {
  DownloadResult result;
  result.status = t.ResponseCode();
  if (t.KeptBytesAreWhole() && !t.StopRequested() && end.refused.empty()) {
    // The kept bytes are the whole body already: nothing was missing, and nothing came.
    result.ok = true;
    result.keptWhole = true;
    result.kind = FailureKind::kNone;
    return result;
  }
  if (t.resuming && result.status == 416) t.rangeRefused = true;
  result.discardPartial = t.rangeRefused;

  bool ok = end.rc == CURLE_OK && !t.sinkFailed && end.refused.empty();
  // An empty body delivers no block, and a stop may end the transfer before the first one:
  // a successful answer still opens the sink, and the stop request is honoured after that.
  if ((ok || t.cancelled) && end.refused.empty() && !t.Open()) ok = false;
  if (t.StopRequested()) ok = false;
  if (t.openedOk && !t.sink.Close()) {
    ok = false;
    t.sinkFailed = true;
  }
  if (!ok) {
    ExplainFailure(t, end, result);
    return result;
  }
  result.ok = true;
  result.kind = FailureKind::kNone;
  return result;
}

// How the request of `t` ended, as the server's gate counts it.
ServerGate::Answer AnswerOf(Transfer& t, const HopsEnd& end) {
  if (t.cancelled) return ServerGate::Answer::kUnknown;
  const long status = t.ResponseCode();
  if (status == 503 || status == 429) return ServerGate::Answer::kBusy;
  if (status != 0) return ServerGate::Answer::kServed;
  switch (end.rc) {
    case CURLE_COULDNT_CONNECT:  // refused (through a proxy: the proxy's matter)
      return t.proxy.empty() ? ServerGate::Answer::kRefused : ServerGate::Answer::kUnknown;
    case CURLE_GOT_NOTHING:  // closed or reset before an answer
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return ServerGate::Answer::kRefused;
    default:
      return ServerGate::Answer::kUnknown;
  }
}

// The wait a 503 or 429 answer asked for (Retry-After, in seconds or as a date); zero when none.
std::chrono::milliseconds RetryAfterOf(Transfer& t) {
  const long status = t.ResponseCode();
  if (status != 503 && status != 429) return std::chrono::milliseconds(0);
  curl_off_t seconds = 0;
  if (curl_easy_getinfo(t.curl, CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK || seconds <= 0)
    return std::chrono::milliseconds(0);
  // Beyond the gate's longest wait it counts as the server's failure, however long it is.
  const curl_off_t most = ServerGate::kMostRetryAfter.count() + 1;
  return std::chrono::seconds(std::min(seconds, most));
}

// Whether the answer came as a stream of a multiplexed connection (HTTP/2 or later).
bool Multiplexed(Transfer& t) {
  long version = 0;
  curl_easy_getinfo(t.curl, CURLINFO_HTTP_VERSION, &version);
  return version == CURL_HTTP_VERSION_2_0 || version == CURL_HTTP_VERSION_3;
}

}  // namespace

// A request handed to the transport's thread. Its caller waits for its own signal, so that
// the end of one request wakes only the thread that waits for it. Both threads hold it: the
// transport's thread may still be giving the signal when the caller, woken, goes on.
struct Transport::Request {
  explicit Request(Transfer& t) : transfer(t) {}
  Transfer& transfer;  // the caller's: not used once the request ended
  CURLcode rc = CURLE_OK;
  OneShotSignal ended;

  void End(CURLcode code) {
    rc = code;
    ended.Give();
  }
  CURLcode Wait() {
    ended.Wait();
    return rc;
  }
};

// An easy handle of the transport's, taken for one download and given back after it.
class Transport::Handle {
 public:
  explicit Handle(Transport& owner) : owner_(owner), easy_(owner.TakeEasy()) {}
  ~Handle() {
    if (easy_) owner_.GiveEasy(easy_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  CURL* get() const { return easy_; }

 private:
  Transport& owner_;
  CURL* easy_;
};

Transport::Transport(TransportSettings settings) : settings_(std::move(settings)) {
  if (!HttpLibraryReady()) return;
  multi_ = curl_multi_init();
  if (!multi_) return;
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  const long connections = static_cast<long>(std::max(settings_.connections, 1u));
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, connections);
  // The connections stay open between requests, however few are running at a moment: a new
  // one costs a round trip and a slow start on a distant link. (libcurl's own default keeps
  // four per request running, and so closes connections whenever the requests thin out.)
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, connections);
  driver_ = std::thread([this] { Drive(); });
}

Transport::~Transport() {
  if (multi_) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    curl_multi_wakeup(multi_);
    driver_.join();
  }
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
  if (multi_) curl_multi_cleanup(multi_);
}

CURL* Transport::TakeEasy() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* easy = idle_.back();
      idle_.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void Transport::GiveEasy(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  std::lock_guard lock(mutex_);
  idle_.push_back(easy);
}

DownloadResult Transport::Download(std::u16string_view url, DownloadSink& sink,
                                   const DownloadOptions& options) {
  return Download(EncodeUrlForTransfer(url), sink, options);
}

DownloadResult Transport::Download(const std::string& url, DownloadSink& sink,
                                   const DownloadOptions& options) {
  const Handle easy(*this);
  if (!multi_ || !easy.get()) {
    DownloadResult result;
    result.reason = "the HTTP library cannot be started";
    return result;
  }
  ServerGate& gate = GateFor(url, options.route);
  const bool stoppedAtStart = options.stop.stop_requested();
  for (int attempt = 1;; ++attempt) {
    ServerGate::Ticket ticket;
    // A stop asked before the call still lets the server answer (Transfer::cancelledAtStart):
    // that request does not wait for room.
    if (!(stoppedAtStart && attempt == 1) && !gate.Enter(options.stop, ticket)) {
      DownloadResult result;
      result.kind = FailureKind::kCancelled;
      result.reason = "stopped";
      return result;
    }
    Transfer t(easy.get(), sink, options);
    t.cancelledAtStart = stoppedAtStart;
    t.resuming = options.resumeFrom > 0 && !options.validator.empty();
    if (t.resuming) t.received = options.resumeFrom;
    // Each hop is one request; a redirect is followed only after its target was checked.
    RequestLists lists(t);
    HopsEnd end;
    std::string current = url;
    for (int hop = 0;; ++hop) {
      t.opened = t.openedOk = false;
      t.errorText[0] = '\0';
      PrepareRequest(t, current, settings_, lists.headers, lists.connectTo);
      end.rc = Perform(t);
      const long code = t.ResponseCode();
      if (code < 300 || code >= 400 || t.opened) break;
      char* location = nullptr;
      curl_easy_getinfo(t.curl, CURLINFO_REDIRECT_URL, &location);
      if (!location || !*location) break;
      if (hop >= kMaxRedirects) {
        end.refused = "more than " + std::to_string(kMaxRedirects) + " redirects";
        break;
      }
      const RedirectCheck check =
          CheckRedirect(location, t.options.route.privateTargetsAllowed, t.options.route.connectTo);
      if (!check.allowed) {
        end.refused = check.reason;
        break;
      }
      current = location;
      lists.PinTo(check.connectTo);
    }
    if (current != url) end.url = current;
    DownloadResult result = Conclude(t, end);
    // Turned away only because the server had more requests at once than it takes: the gate
    // now sends fewer, and this one goes again when there is room (never opening the sink).
    const bool again = gate.Leave(ticket, AnswerOf(t, end), RetryAfterOf(t), Multiplexed(t));
    if (result.ok || !again || attempt >= kMostTurnedAway || t.StopRequested()) return result;
  }
}

ServerGate& Transport::GateFor(const std::string& url, const DownloadRoute& route) {
  // The server is its scheme, name and port, as libcurl reads them (http_url.h), and the
  // address the connection is pinned to. A URL that is none gets a gate of its own: the
  // request fails on its own.
  std::string key = url;
  if (const std::optional<HttpUrl> parsed = ParseHttpUrl(url))
    key = parsed->scheme + "://" + parsed->host + ":" + std::to_string(parsed->port);
  if (!route.connectTo.empty()) key += " " + route.connectTo.front();
  std::lock_guard lock(mutex_);
  std::unique_ptr<ServerGate>& gate = gates_[key];
  if (!gate) gate = std::make_unique<ServerGate>(std::max(settings_.connections, 1u));
  return *gate;
}

CURLcode Transport::Perform(Transfer& transfer) {
  const auto request = std::make_shared<Request>(transfer);
  curl_easy_setopt(transfer.curl, CURLOPT_PRIVATE, request.get());
  // A stop wakes the transport's thread, which then ends this request.
  const auto wake = [this] { curl_multi_wakeup(multi_); };
  const std::stop_callback onStop(transfer.options.stop, wake);
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    first = incoming_.empty();
    incoming_.push_back(request);
  }
  // The thread is woken once for the requests that came while it was busy: it takes them all.
  if (first) curl_multi_wakeup(multi_);
  return request->Wait();
}

void Transport::Finish(Request& request, CURLcode rc) {
  curl_multi_remove_handle(multi_, request.transfer.curl);
  request.End(rc);
}

void Transport::Drive() {
  std::vector<std::shared_ptr<Request>> running;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Callers wait in Download() until their request ends, so none is running at the end.
      if (quit_) return;
      for (std::shared_ptr<Request>& request : incoming_) {
        if (curl_multi_add_handle(multi_, request->transfer.curl) == CURLM_OK) {
          running.push_back(std::move(request));
        } else {
          request->End(CURLE_FAILED_INIT);
        }
      }
      incoming_.clear();
    }
    // A stopped request ends now, without waiting for libcurl to ask its progress.
    std::erase_if(running, [this](const std::shared_ptr<Request>& request) {
      if (!request->transfer.AbortNow()) return false;
      Finish(*request, CURLE_ABORTED_BY_CALLBACK);
      return true;
    });
    int active = 0;
    curl_multi_perform(multi_, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Request* done = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
      const CURLcode rc = message->data.result;
      const auto it = std::find_if(running.begin(), running.end(),
                                   [done](const auto& request) { return request.get() == done; });
      if (it == running.end()) continue;
      const std::shared_ptr<Request> ended = std::move(*it);
      running.erase(it);
      Finish(*ended, rc);
    }
    // Sleeps until a socket is ready, libcurl's next timer, or a wake-up (a new request, a
    // stop, the end).
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace rivu
