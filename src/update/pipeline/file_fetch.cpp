#include "update/pipeline/file_fetch.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <stop_token>

#include "update/base/stop_sleep.h"
#include "update/transport/download_sink.h"

namespace rivu {
namespace {

// The body written to the download (its file, or memory), reported to the decode that
// follows it.
class ReportingSink : public DownloadSink {
 public:
  ReportingSink(ResumableDownload& target, uint64_t kept, ArrivingBytes* arriving)
      : inner_(target.InMemory()
                   ? std::unique_ptr<DownloadSink>(std::make_unique<StringSink>(target.Memory()))
                   : std::make_unique<DescriptorSink>(target.Fd(), target.DisplayName())),
        kept_(kept),
        arriving_(arriving) {}
  bool Open() override { return Pass(inner_->Open()); }
  bool Write(const char* data, size_t count) override {
    if (!Pass(inner_->Write(data, count))) return false;
    written_ += count;
    if (arriving_) arriving_->Arrived(kept_ + written_);
    return true;
  }
  bool Close() override { return Pass(inner_->Close()); }
  bool Rewind() override {
    if (arriving_) arriving_->Abandon();
    kept_ = written_ = 0;
    return Pass(inner_->Rewind());
  }

 private:
  // The inner sink's failure is this one's.
  bool Pass(bool ok) { return ok || Fail(inner_->FailureKindOf(), inner_->Failure()); }

  std::unique_ptr<DownloadSink> inner_;
  uint64_t kept_;
  uint64_t written_ = 0;
  ArrivingBytes* arriving_;
};

// Empties the download's file: a decode that follows it can no longer.
void StartOver(ResumableDownload& target, ArrivingBytes* arriving) {
  if (arriving) arriving->Abandon();
  target.StartOver();
}

DownloadResult Stopped() {
  DownloadResult result;
  result.kind = FailureKind::kCancelled;
  result.reason = "stopped";
  return result;
}

}  // namespace

bool RetryableFailure(FailureKind kind) {
  // An out-of-date signature or certificate may be fresh on another server, or soon; a mirror
  // may be reached without the proxy, and a proxy that is down may come back.
  return kind == FailureKind::kServerUnreachable || kind == FailureKind::kTimeout ||
         kind == FailureKind::kServerError || kind == FailureKind::kSignatureExpired ||
         kind == FailureKind::kProxy;
}

namespace {

// FetchFile's attempts, server after server and round after round.
DownloadResult Attempts(Transport& transport, const FileFetchRequest& request,
                        const ServerList& servers, ResumableDownload& target,
                        PassProgress::File& progress) {
  DownloadOptions options = request.options;
  options.onBytes = [&](int64_t bytes) { progress.Add(bytes); };
  progress.Kept(target.Bytes());  // kept by an earlier attempt: only the rest travels

  long delayMs = transport.Settings().retryDelayMs;
  int retries = 0;
  size_t failedThisRound = 0;
  bool startedOver = false;
  for (;;) {
    // No request leaves after a stop: not the first, not a retry, not the next server's.
    if (options.stop.stop_requested()) return Stopped();
    // Kept bytes without a validator cannot be continued: start over.
    if (target.Validator().empty() && target.Bytes() > 0) {
      progress.Add(-static_cast<int64_t>(target.Bytes()));
      StartOver(target, request.arriving);
    }
    const uint64_t kept = target.Bytes();
    if (kept > 0 && kept == request.wholeSize) {
      // A download completed before (this pass or an earlier one was stopped before its file
      // was in place): nothing is missing.
      DownloadResult whole;
      whole.ok = true;
      whole.kind = FailureKind::kNone;
      whole.keptWhole = true;
      progress.Done();
      return whole;
    }
    if (!target.InMemory() && ::lseek(target.Fd(), static_cast<off_t>(kept), SEEK_SET) < 0) {
      DownloadResult result;
      result.kind = FailureKind::kLocalFile;
      result.reason = "cannot write \"" + target.DisplayName() + "\"";
      return result;
    }
    options.resumeFrom = kept;
    options.validator = target.Validator();
    const size_t server = servers.Preferred();
    options.route = servers.RouteTo(server);
    bool probe = false;
    const bool immutable =
        !request.immutablePath.empty() && servers.AskImmutable(server, options, probe);
    // The answer to an address that never changes is told once, whatever happens here, so
    // that the downloads waiting for it go on.
    struct Answer {
      const ServerList& servers;
      size_t server;
      bool pending, probe;
      void Tell(ServerList::ImmutableAnswer answer) {
        if (pending) servers.ImmutableAnswered(server, answer, probe);
        pending = false;
      }
      ~Answer() { Tell(ServerList::ImmutableAnswer::kUnknown); }
    } answer{servers, server, immutable, probe};
    if (options.stop.stop_requested()) return Stopped();
    options.immutable = immutable;
    // The body's start tells the downloads waiting for this answer that the server has them.
    options.onBody = [&](const std::string& validator, bool) {
      if (immutable) servers.ImmutableAnswered(server, ServerList::ImmutableAnswer::kFound);
      target.Remember(validator);
    };
    ReportingSink sink(target, kept, request.arriving);
    DownloadResult result = transport.Download(
        servers.At(server).Url(immutable ? request.immutablePath : request.urlPath), sink, options);
    const bool missing = result.status == 404 || result.status == 410;
    answer.Tell(result.ok ? ServerList::ImmutableAnswer::kFound
                : missing ? ServerList::ImmutableAnswer::kMissing
                          : ServerList::ImmutableAnswer::kUnknown);
    if (result.ok) {
      progress.Done();
      return result;
    }
    if (result.kind == FailureKind::kCancelled) return result;
    // A tree without addresses that never change: the live path, at once, from this server.
    if (immutable && missing) continue;
    if (result.discardPartial) {
      progress.Add(-static_cast<int64_t>(target.Bytes()));
      StartOver(target, request.arriving);
      // The server refused the kept bytes' range, not the file: once more from the start, on
      // the same server.
      if (!startedOver) {
        startedOver = true;
        continue;
      }
    }
    if (!RetryableFailure(result.kind)) {
      // Nothing worth keeping: the same answer would come again.
      StartOver(target, request.arriving);
      return result;
    }
    servers.Failed(server);
    if (++failedThisRound < servers.Size()) continue;  // the next server, at once
    failedThisRound = 0;
    if (retries++ == transport.Settings().retries)
      return result;  // the kept bytes stay for the next pass
    if (!SleepUnlessStopped(options.stop,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs)))
      return Stopped();
    delayMs *= 2;
  }
}

}  // namespace

DownloadResult FetchFile(Transport& transport, const FileFetchRequest& request,
                         const ServerList& servers, ResumableDownload& target,
                         PassProgress::File& progress) {
  if (request.arriving) request.arriving->Arrived(target.Bytes());
  const DownloadResult result = Attempts(transport, request, servers, target, progress);
  if (request.arriving) request.arriving->Ended(result.ok);
  return result;
}

}  // namespace rivu
