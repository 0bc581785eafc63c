#pragma once
// One request's state while the transport runs it: the answer's body goes into the sink in
// blocks, with the caps, the resume check, the progress and the stop requests on the way. The
// sink is opened only once the final answer is known to be a success, right before its first
// block (or at the end, for an empty body). Used on the transport's thread while libcurl runs
// the request, and on the caller's thread before and after.
#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "update/transport/download_options.h"
#include "update/transport/download_sink.h"
#include "update/transport/transport_settings.h"

namespace rivu {

struct Transfer {
  Transfer(CURL* curl, DownloadSink& sink, const DownloadOptions& options);

  CURL* curl;
  DownloadSink& sink;
  const DownloadOptions& options;
  uint64_t received = 0;  // the body's bytes in the sink, kept bytes of a resumed body included
  bool opened = false;
  bool openedOk = false;
  bool sinkFailed = false;  // the sink refused (file error, too much data)
  bool cancelled = false;   // stopped by a stop request
  // A stop requested before the call still lets the server answer first, so that a success
  // creates the (empty) file as any download does before its first block.
  bool cancelledAtStart = false;
  bool resuming = false;      // asked for the rest after options.resumeFrom bytes
  bool rangeRefused = false;  // answered with another range than the one asked for
  uint64_t redirectBody = 0;  // bytes of redirect answers dropped
  std::string proxy = {};     // the proxy the request goes through; "" when it goes direct
  std::string failure = {};   // set when the cap or the range check refused the body
  FailureKind failureKind = FailureKind::kBadData;
  char errorText[CURL_ERROR_SIZE] = {};

  long ResponseCode() const;
  bool StatusIsSuccess() const;
  // The value of the final answer's header `name`; "" when it has none.
  std::string Header(const char* name) const;
  // The answer's content coding when it has one ("gzip", ...); "" for none or "identity".
  std::string ContentEncoding() const;
  // A resumed request answered 416 saying that the whole body is exactly the kept bytes
  // ("Content-Range: bytes */N"): nothing is missing.
  bool KeptBytesAreWhole() const;
  // Opens the sink for a successful final answer (once); false when the answer is no success
  // or the sink cannot take the body.
  bool Open();
  // Whether a stop was requested; remembers it.
  bool StopRequested();
  // Waits until `bytes` more fit under the pass's bandwidth cap; false when a stop for this
  // download came meanwhile.
  bool AdmitUnderCap(size_t bytes);
  // Whether the transfer is to end now: stopped, and, for a stop asked before it began, the
  // final answer is in.
  bool AbortNow();
  // Takes `size` bytes of the answer's body; false ends the transfer.
  bool Deliver(const char* data, size_t size);
};

// Sets up `curl` for one request of `t` to `url`, under `settings`. `headers` and
// `connectTo` are kept by the caller until the request ends.
void PrepareRequest(Transfer& t, const std::string& url, const TransportSettings& settings,
                    curl_slist* headers, curl_slist* connectTo);

// The kind and text of a request that libcurl ended with `rc`.
void DescribeCurlFailure(CURLcode rc, const char* detail, long verifyResult,
                         DownloadResult& result);

}  // namespace rivu
