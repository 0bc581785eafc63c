/*
 * Finds the launcher's log under the XDG state folder and appends single time-stamped lines to it.
 * ReportDiagnostic mirrors a message to standard error before it logs it.
 */
#include "platform/launcher_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/unique_fd.h"

namespace rivu {

std::string LauncherLogPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && *state) {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    // With neither variable set, the base is /tmp/.local/state.
    base = std::string(home && *home ? home : "/tmp") + "/.local/state";
  }
  return base + "/rivu/launcher.log";
}

void AppendToLauncherLog(std::string_view message) {
  std::string path = LauncherLogPath();
  std::error_code ec;
  // A failure here lands in `ec`; the open below then fails and the line is dropped.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
  std::string line = stamp;
  // Line breaks inside the message become spaces, so each message stays one line of the log.
  for (char c : message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.Valid()) return;
  // One write of the whole line, so that lines of two processes never interleave.
  [[maybe_unused]] ssize_t n = ::write(fd.Get(), line.data(), line.size());
}

void ReportDiagnostic(std::string_view message) {
  std::fprintf(stderr, "rivu: %.*s\n", static_cast<int>(message.size()), message.data());
  AppendToLauncherLog(message);
}

}  // namespace rivu
