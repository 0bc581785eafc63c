#pragma once
// rivu-update's machine-readable progress: one JSON object per line on a stream, for another
// launcher that drives the update and shows its progress. Every object has "event":
//   start      install_dir, installed_version, check
//   check      bytes_checked, bytes_to_check (the installed files read to compare them, before
//              the plan: when it begins, at most ten times a second, and when it ends)
//   plan       files, bytes (what will travel: a delta when one is used, the rest of a kept
//              partial download)
//   file       path, bytes (a download begins)
//   progress   total_percent, file_percent, bytes_received, bytes_to_download (after the plan)
//   file_done  path
//   finished   success, reason, version, kind, update_available (always the last line);
//              version is the one the installation holds afterwards (after a failure, the one
//              it had), for a check the one on offer when an update is available
// Each line is written whole; the writers may be on any thread. The lines of each file (file,
// file_done) are flushed by the next progress tick, at most a tenth of a second later, so that
// a game of a hundred thousand files costs no system call per line; all others at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "update/update.h"

namespace rivu {

// The name of a failure kind in the "kind" field: "none", "server_unreachable", ...
std::string FailureKindName(FailureKind kind);

class JsonEvents {
 public:
  explicit JsonEvents(FILE* stream) : stream_(stream) {}
  JsonEvents(const JsonEvents&) = delete;
  JsonEvents& operator=(const JsonEvents&) = delete;

  void Start(const std::string& installDir, uint32_t installedVersion, bool check);
  // A report of the pass (check, plan, file started, file done), from any of its threads.
  void Pass(const PassEvent& event);
  // The job's progress, written at most ten times a second and only when it changed; called
  // on every tick, it also flushes the lines of the files written since the last one.
  void Progress(const TUpdateThreadParam& job);
  void Finished(const UpdateOutcome& outcome);

 private:
  // Writes one line; `now` flushes it (and any line before it) at once.
  void Write(const nlohmann::ordered_json& object, bool now = true);

  FILE* stream_;
  std::mutex mutex_;
  std::atomic<bool> planned_{false};
  std::chrono::steady_clock::time_point lastProgress_{};
  std::string lastProgressLine_;
  bool unflushed_ = false;  // lines written since the last flush (under mutex_)
};

}  // namespace rivu
