#include "update/transport/transport.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <stop_token>

#include "update/transport/redirect_check.h"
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

// The request headers of a download, and where its connections go; freed with the object.
struct RequestLists {
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;

  explicit RequestLists(const Transfer& t) {
    // Always from the server, never from a cache on the way.
    headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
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
};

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
    curl_easy_getinfo(t.curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    DescribeCurlFailure(end.rc, t.errorText, verifyResult, result);
  }
}

// The result of a download whose last request ended as `end`.
DownloadResult Conclude(Transfer& t, const HopsEnd& end) {
  DownloadResult result;
  result.status = t.ResponseCode();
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

}  // namespace

// One request handed to the transport's thread.
// A request handed to the transport's thread. Its caller waits on its own condition, so that
// the end of one request wakes only the thread that waits for it.
struct Transport::Request {
  explicit Request(Transfer& t) : transfer(t) {}
  Transfer& transfer;
  bool finished = false;
  CURLcode rc = CURLE_OK;
  std::condition_variable ended;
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
  Transfer t(easy.get(), sink, options);
  t.cancelledAtStart = t.StopRequested();
  t.cancelled = false;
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
        CheckRedirect(location, options.route.privateTargetsAllowed, options.route.connectTo);
    if (!check.allowed) {
      end.refused = check.reason;
      break;
    }
    current = location;
    lists.PinTo(check.connectTo);
  }
  return Conclude(t, end);
}

CURLcode Transport::Perform(Transfer& transfer) {
  Request request(transfer);
  curl_easy_setopt(transfer.curl, CURLOPT_PRIVATE, &request);
  // A stop wakes the transport's thread, which then ends this request.
  const auto wake = [this] { curl_multi_wakeup(multi_); };
  const std::stop_callback onStop(transfer.options.stop, wake);
  std::unique_lock lock(mutex_);
  incoming_.push_back(&request);
  curl_multi_wakeup(multi_);
  request.ended.wait(lock, [&] { return request.finished; });
  return request.rc;
}

void Transport::Finish(Request& request, CURLcode rc) {
  curl_multi_remove_handle(multi_, request.transfer.curl);
  std::lock_guard lock(mutex_);
  request.rc = rc;
  request.finished = true;
  request.ended.notify_one();
}

void Transport::Drive() {
  std::vector<Request*> running;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Callers wait in Download() until their request ends, so none is running at the end.
      if (quit_) return;
      for (Request* request : incoming_) {
        if (curl_multi_add_handle(multi_, request->transfer.curl) == CURLM_OK) {
          running.push_back(request);
        } else {
          request->rc = CURLE_FAILED_INIT;
          request->finished = true;
          request->ended.notify_one();
        }
      }
      incoming_.clear();
    }
    // A stopped request ends now, without waiting for libcurl to ask its progress.
    std::erase_if(running, [this](Request* request) {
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
      std::erase(running, done);
      if (done) Finish(*done, rc);
    }
    // Sleeps until a socket is ready, libcurl's next timer, or a wake-up (a new request, a
    // stop, the end).
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace rivu
