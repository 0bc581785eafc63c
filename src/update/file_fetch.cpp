#include "update/file_fetch.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "update/download_sink.h"

namespace rivu {
namespace {

// Whether the download is to stop: the pass was stopped, or (options.stopRequested) an
// earlier file failed.
bool StopAsked(const DownloadOptions& options) {
  return (options.job && options.job->Cancelled) ||
         (options.stopRequested && options.stopRequested());
}

// Waits `ms`, looking at the stop requests every few milliseconds; false when one came
// meanwhile (the wait ends then, not when the pause is over).
bool WaitUnlessStopped(const DownloadOptions& options, long ms) {
  constexpr long kSliceMs = 10;
  for (long waited = 0; waited < ms; waited += kSliceMs) {
    if (StopAsked(options)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - waited)));
  }
  return !StopAsked(options);
}

DownloadResult Stopped() {
  DownloadResult result;
  result.kind = FailureKind::kCancelled;
  result.reason = "stopped";
  return result;
}

}  // namespace

bool RetryableFailure(FailureKind kind) {
  // An out-of-date signature or certificate may be fresh on another server, or soon.
  return kind == FailureKind::kServerUnreachable || kind == FailureKind::kTimeout ||
         kind == FailureKind::kServerError || kind == FailureKind::kSignatureExpired;
}

DownloadResult FetchFile(const FileFetchRequest& request, const ServerList& servers,
                         ResumableDownload& target, PassProgress::File& progress) {
  DownloadOptions options = request.options;
  options.onBytes = [&](int64_t bytes) { progress.Add(bytes); };
  options.onBody = [&](const std::string& validator, bool) { target.Remember(validator); };
  progress.Kept(target.Bytes());  // kept by an earlier attempt: only the rest travels

  long delayMs = GetDownloadTimeouts().retryDelayMs;
  int retries = 0;
  size_t failedThisRound = 0;
  for (;;) {
    // No request leaves after a stop: not the first, not a retry, not the next server's.
    if (StopAsked(options)) return Stopped();
    // Kept bytes without a validator cannot be continued: start over.
    if (target.Validator().empty() && target.Bytes() > 0) {
      progress.Add(-static_cast<int64_t>(target.Bytes()));
      target.StartOver();
    }
    const uint64_t kept = target.Bytes();
    if (::lseek(target.Fd(), static_cast<off_t>(kept), SEEK_SET) < 0) {
      DownloadResult result;
      result.kind = FailureKind::kLocalFile;
      result.reason = "cannot write \"" + target.DisplayName() + "\"";
      return result;
    }
    options.resumeFrom = kept;
    options.validator = target.Validator();
    const size_t server = servers.Preferred();
    options.route = servers.RouteTo(server);
    DescriptorSink sink(target.Fd(), target.DisplayName());
    DownloadResult result = Download(servers.At(server).Url(request.urlPath), sink, options);
    if (result.ok) {
      progress.Done();
      return result;
    }
    if (result.kind == FailureKind::kCancelled) return result;
    if (result.discardPartial) {
      progress.Add(-static_cast<int64_t>(target.Bytes()));
      target.StartOver();
    }
    if (!RetryableFailure(result.kind)) {
      target.StartOver();  // nothing worth keeping: the same answer would come again
      return result;
    }
    servers.Failed(server);
    if (++failedThisRound < servers.Size()) continue;  // the next server, at once
    failedThisRound = 0;
    if (retries++ == kDownloadRetries) return result;  // the kept bytes stay for the next pass
    if (!WaitUnlessStopped(options, delayMs)) return Stopped();
    delayMs *= 2;
  }
}

}  // namespace rivu
