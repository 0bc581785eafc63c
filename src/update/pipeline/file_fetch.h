#pragma once
// One game file's download into its staged download, the way a pass survives the internet:
// bytes an earlier attempt kept are continued (resume_state.h), or taken as they are when they
// are the whole body (nothing is asked for; a 416 for exactly them is no failure either, and
// a 416 for others starts over on the same server), a transfer that fails on the
// way (no connection, connection lost, the server stalled, a 5xx answer) moves on to the next
// server at once, and when every server failed the round is tried again
// TransportSettings::retries times after a growing pause (retryDelayMs, then twice and four
// times that). A stop (the options' stop token: the file's, which the pass's stop and an
// earlier file's failure request) is honoured at once: no further request leaves, and a pause
// between rounds ends when the stop is requested.
#include <cstdint>

#include "platform/text.h"
#include "update/install/resume_state.h"
#include "update/job/pass_progress.h"
#include "update/job/server_list.h"
#include "update/pipeline/arriving_bytes.h"
#include "update/transport/transport.h"

namespace rivu {

struct FileFetchRequest {
  WideString urlPath;  // below the server's base: "Data\\a.pak.zip"
  // The same bytes at an address whose content never changes, asked for first when given
  // ("rivu-by-version\\7\\files\\Data\\a.pak.zip"). A server that answers 404 there is
  // remembered for the pass (ServerList::NoImmutable) and asked for urlPath from then on.
  WideString immutablePath;
  // Made by JobDownloadOptions: the file's stop token ends the download, the job's
  // BytesReceived counts what arrives. maxBytes is taken from here; the route and the resume
  // fields are set per try.
  DownloadOptions options;
  // When given, told how far the file holds the body as it arrives, when the body starts over,
  // and how the download ended (a decode that follows the body: streaming_decode.h).
  ArrivingBytes* arriving = nullptr;
  // The body's exact size, when known (signed, or as the manifest says); 0 when not. Kept bytes
  // of exactly this size with their validator are the whole body: nothing is asked for (the
  // checks that follow decide whether they are right).
  uint64_t wholeSize = 0;
};

// Downloads into `target` through `transport`. The result of the last attempt: ok, or why it
// failed (kCancelled when stopped). The bytes an earlier attempt kept count in `progress` as
// kept (the file's bar, not the pass's travel); the bytes that arrive as they come, and those
// dropped as they go.
DownloadResult FetchFile(Transport& transport, const FileFetchRequest& request,
                         const ServerList& servers, ResumableDownload& target,
                         PassProgress::File& progress);

// Whether another attempt may not meet the failure `kind`; a refusal, damaged data or a local
// problem would only come again.
bool RetryableFailure(FailureKind kind);

}  // namespace rivu
