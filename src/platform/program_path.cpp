/*
 * Reads the running program's path from /proc/self/exe once, during start-up, and serves that copy
 * ever after.
 */
#include "platform/program_path.h"

#include <unistd.h>

namespace rivu {
namespace {

std::string ReadProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // A result that fills the whole buffer may be cut off, so it is treated as unreadable.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (buf.size() > deleted.size() && buf.ends_with(deleted))
    buf.resize(buf.size() - deleted.size());
  return buf;
}

// Read while the process starts, before anything can move the file.
const std::string& StartPath() {
  static const std::string path = ReadProgramPath();
  return path;
}
// Forces the first read before main rather than at the first call.
[[maybe_unused]] const bool kCapturedAtStart = !StartPath().empty();

}  // namespace

const std::string& RunningProgramPath() {
  return StartPath();
}

}  // namespace rivu
