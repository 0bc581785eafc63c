/*
 * Writes the update pass's events as JSON lines, one object per line, under one mutex. Start,
 * check, plan, progress and finished lines are flushed at once. File and file_done lines leave the
 * stream unflushed until the next Progress call, which flushes first and then, once the plan has
 * been seen, writes a progress line at most once per kProgressInterval and only when its text
 * changed.
 */
#include "json_events.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/native_path.h"

namespace rivu {
namespace {

using json = nlohmann::ordered_json;

// Names come from the server: bytes that are not UTF-8 become U+FFFD instead of an exception.
std::string Dump(const json& object) {
  // An indent of -1 gives compact output with no newlines, so each object stays on one line.
  // Ordered_json keeps the keys in the order written, and with ensure_ascii false, non-ASCII names
  // stay UTF-8.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A manifest path ("Data\a.bin") as the installation's relative path ("Data/a.bin").
std::string RelativePath(const WideString& manifestPath) {
  return ToNativePath(manifestPath);
}

// A percentage to one decimal place.
double Tenths(float percent) {
  // The rounding is done in double, for example 42.37 becomes 423.7, then 424, then 42.4.
  return std::round(static_cast<double>(percent) * 10.0) / 10.0;
}

constexpr std::chrono::milliseconds kProgressInterval(100);

}  // namespace

// The switch has no default, so kOther and any value outside the listed cases reach the final
// "other".
std::string FailureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNone:
      return "none";
    case FailureKind::kServerUnreachable:
      return "server_unreachable";
    case FailureKind::kNotOnServer:
      return "not_on_server";
    case FailureKind::kServerError:
      return "server_error";
    case FailureKind::kTimeout:
      return "timeout";
    case FailureKind::kDiskFull:
      return "disk_full";
    case FailureKind::kLocalFile:
      return "local_file";
    case FailureKind::kBadData:
      return "bad_data";
    case FailureKind::kSignature:
      return "signature";
    case FailureKind::kSignatureExpired:
      return "signature_expired";
    case FailureKind::kRollback:
      return "rollback";
    case FailureKind::kBusy:
      return "busy";
    case FailureKind::kCancelled:
      return "cancelled";
    case FailureKind::kProxy:
      return "proxy";
    case FailureKind::kOther:
      break;
  }
  return "other";
}

// The text is built before the lock is taken; the lock keeps each fwrite whole against other
// threads. A flushed write clears unflushed_, because fflush also pushes out every earlier line.
void JsonEvents::Write(const json& object, bool now) {
  const std::string line = Dump(object) + "\n";
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stream_);
  unflushed_ = !now;
  if (now) std::fflush(stream_);
}

void JsonEvents::Start(const std::string& installDir, uint32_t installedVersion, bool check) {
  Write({{"event", "start"},
         {"install_dir", installDir},
         {"installed_version", installedVersion},
         {"check", check}});
}

// File and file_done lines pass false, so they wait for the next Progress tick. Check and plan
// lines go out at once.
void JsonEvents::Pass(const PassEvent& event) {
  switch (event.kind) {
    case PassEvent::kCheck:
      Write({{"event", "check"},
             {"bytes_checked", event.bytes},
             {"bytes_to_check", event.bytesToCheck}});
      break;
    case PassEvent::kPlan:
      planned_ = true;
      Write({{"event", "plan"},
             {"files", event.files},
             {"bytes", event.bytes},
             {"local_files", event.localFiles},
             {"local_bytes", event.localBytes}});
      break;
    case PassEvent::kFileStarted: {
      json file = {{"event", "file"}, {"path", RelativePath(event.path)}, {"bytes", event.bytes}};
      // When the source is empty, the key is left out entirely rather than written empty.
      if (!event.source.empty()) file["copied_from"] = event.source;
      Write(file, false);
      break;
    }
    case PassEvent::kFileDone:
      Write({{"event", "file_done"}, {"path", RelativePath(event.path)}}, false);
      break;
  }
}

// The flush runs on every call, even before the plan and even when no progress line follows.
void JsonEvents::Progress(const TUpdateThreadParam& job) {
  {
    // The lines of the files since the last tick go out now.
    std::lock_guard lock(mutex_);
    if (unflushed_) std::fflush(stream_);
    unflushed_ = false;
  }
  // Before the plan there is nothing to measure progress against.
  if (!planned_) return;
  const json object = {{"event", "progress"},
                       {"total_percent", Tenths(job.TotalPercent)},
                       {"file_percent", Tenths(job.FilePercent)},
                       {"bytes_received", job.BytesReceived.load()},
                       {"bytes_to_download", job.BytesToDownload.load()}};
  // The dumped text is compared, not the raw numbers, so a change hidden by rounding to tenths
  // writes nothing. Both tests must pass before a line is written, and the time is stamped only
  // then. A tick 99 ms after the last written line is skipped; one at 100 ms may write.
  std::string line = Dump(object);
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (line == lastProgressLine_ || now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
    lastProgressLine_ = line;
  }
  // Write is called outside the lock because it takes mutex_ itself, and std::mutex is not
  // recursive.
  Write(object);
}

void JsonEvents::Finished(const UpdateOutcome& outcome) {
  Write({{"event", "finished"},
         {"success", outcome.success},
         {"reason", outcome.reason},
         {"version", outcome.version},
         {"kind", FailureKindName(outcome.kind)},
         {"update_available", outcome.updateAvailable}});
}

}  // namespace rivu
