#pragma once
// The pass's HTTP transport: one libcurl multi handle driven by one thread of its own, which
// runs every request of the pass at once as they come. Over https with a server that offers
// HTTP/2 (ALPN), the requests travel as streams of one connection; otherwise up to
// TransportSettings::connections HTTP/1.1 connections per server are opened and kept alive.
// Callers block in Download() while their request is in flight, so a pass keeps many requests
// in flight by calling from many threads (file_sync's fetch queue); the bytes arrive on the
// transport's thread into the caller's sink.
//
// Each download: the URL (as composed: "\" in the path is fine) into a sink, with progress, a
// stop request, a size cap and an exact reason for every failure. Failures, all reported in
// the result and never raised: no connection, a final status outside 2xx, a redirect to a
// scheme other than http/https or more than 10 redirects, a connect that takes over
// connectSeconds, a body that delivers (almost) nothing for stallSeconds, a body cut short
// (connection reset, fewer bytes than announced), a sink that cannot take the bytes, and a
// stop. When the server's answer is a failure before the body starts, the sink is not opened;
// after a stop or an error mid-body the bytes written so far stay in it. A stop (the options'
// stop token) wakes the transport's thread, which ends the request at once.
//
// User agent "rivu"; the entry points always from the server ("Cache-Control: no-cache"),
// addresses whose content never changes from any cache (DownloadOptions::immutable). Only the
// bytes themselves are asked for ("Accept-Encoding: identity"); an answer encoded anyway is
// decoded on the way, or fails naming its coding. A proxy's refusal (407, a refused tunnel) or
// absence is the proxy's failure (FailureKind::kProxy), and a failure after redirects names
// the address where it happened. A resumed request answered 416 for exactly the kept bytes
// succeeds: they are the whole body. Proxies from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy, as libcurl reads them) are
// decided by proxy_environment.h and handed to libcurl explicitly. Redirects are followed
// here, not by libcurl: at most 10, only to http and https, and each target's address is
// looked up and checked before the connection (see DownloadRoute) and the connection is pinned
// to the address that was checked (unless a proxy from the environment makes the connection).
// An https URL is verified against the system's certificate authorities, or against
// TransportSettings::caBundle; verification of the peer and its name is never switched off.
//
// The transport holds no process-wide state beyond libcurl's own one-time initialisation.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "update/transport/download_options.h"
#include "update/transport/download_sink.h"
#include "update/transport/server_gate.h"
#include "update/transport/transport_settings.h"

namespace rivu {

struct Transfer;

class Transport {
 public:
  explicit Transport(TransportSettings settings = {});
  // Every Download() call has returned by then.
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  const TransportSettings& Settings() const { return settings_; }

  // Downloads `url` into `sink` as the options ask; blocks until the download ended. Any
  // thread may call it, many at once.
  DownloadResult Download(std::u16string_view url, DownloadSink& sink,
                          const DownloadOptions& options);
  // The same for a URL already in the form it travels in (url_path.h): sent as it is.
  DownloadResult Download(const std::string& url, DownloadSink& sink,
                          const DownloadOptions& options);

 private:
  struct Request;
  class Handle;

  // The gate of the server `url` goes to by `route`, made at its first request.
  ServerGate& GateFor(const std::string& url, const DownloadRoute& route);
  // Runs one prepared request on the transport's thread and waits until it ended.
  CURLcode Perform(Transfer& transfer);
  // The transport's thread: adds the requests that came, ends the stopped ones, moves the
  // data and reports the finished ones, sleeping in curl_multi_poll until there is work.
  void Drive();
  void Finish(Request& request, CURLcode rc);
  CURL* TakeEasy();
  void GiveEasy(CURL* easy);

  TransportSettings settings_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Request>> incoming_;
  std::vector<CURL*> idle_;  // easy handles kept for the next requests
  std::map<std::string, std::unique_ptr<ServerGate>> gates_;  // by server
  bool quit_ = false;
  std::thread driver_;
};

}  // namespace rivu
