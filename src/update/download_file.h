#pragma once
// HTTP download of one URL into a local file, with progress and a stop request.
#include <cstdint>

#include "platform/text.h"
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
// over 30 s, a body that delivers nothing for 60 s, a body cut short (connection reset, fewer
// bytes than announced), folders or file that cannot be created or written, and
// job->Cancelled, which is checked before every block. When the server's answer is a failure
// before the body starts, the local file is not touched; after a stop or an error mid-body the
// bytes written so far stay in the file.
//
// All downloads share one process-wide connection handle ("Internet handle"), created by the
// first call and kept for the life of the process, so consecutive downloads from one server
// reuse a kept-alive connection. User agent "rivu"; proxies from the environment.
bool DownloadFile(std::u16string_view url, std::u16string_view path, TUpdateThreadParam* job,
                  uint32_t ExpectedSize, double TotalSize);

// Time limits of DownloadFile in seconds; tests shorten them.
struct DownloadTimeouts {
  long connectSeconds = 30;
  long stallSeconds = 60;
};
void SetDownloadTimeouts(DownloadTimeouts timeouts);
DownloadTimeouts GetDownloadTimeouts();

}  // namespace rivu
