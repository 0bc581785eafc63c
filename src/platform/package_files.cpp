#include "platform/package_files.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/process.h"
#include "platform/program_search.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

// How long the package manager may take to list one package's files.
constexpr uint32_t kListTimeoutMs = 10000;

// The largest list of a package's files that is read (a real one is a few kilobytes).
constexpr uint64_t kMaxFileListBytes = 64 << 20;

// The lines of the file `path`; none when it cannot be read.
std::vector<std::string> ReadLines(const std::string& path) {
  std::string text;
  try {
    text = ReadWholeFile(path, kMaxFileListBytes).value_or("");
  } catch (const Error&) {
    return {};
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// "dpkg-query --listfiles PACKAGE", its output caught in a temporary file; empty when dpkg is
// not there, the package is not installed or the query does not end in time.
std::vector<std::string> AskPackageManager(const std::string& package) {
  const std::optional<FoundProgram> query = FindProgram("dpkg-query", PathFolders());
  if (!query) return {};
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/rivu-package-files-XXXXXX";
  // Only the name is wanted: the query's output is caught in it.
  if (!UniqueFd(::mkstemp(name.data())).Valid()) return {};
  std::vector<std::string> lines;
  TStartOptions options;
  options.outputFile = name;
  std::optional<TProcess> process =
      StartProgram({query->path, "--listfiles", package}, u"/", options);
  if (process && WaitProcess(*process, kListTimeoutMs) == WaitResult::kEnded &&
      process->ExitCode() == 0)
    lines = ReadLines(name);
  ::unlink(name.c_str());
  return lines;
}

}  // namespace

bool InstalledByPackage(std::string_view programPath, std::string_view fileList) {
  struct stat program;
  if (programPath.empty() || ::stat(std::string(programPath).c_str(), &program) != 0) return false;
  // The package manager installs its files as root: a launcher the player owns is the player's
  // own, and the package manager need not be started (at every start and every pass) to say so.
  if (fileList.empty() && program.st_uid != 0) return false;
  const std::vector<std::string> lines =
      fileList.empty() ? AskPackageManager(kLauncherPackage) : ReadLines(std::string(fileList));
  for (const std::string& line : lines) {
    struct stat st;
    if (line.empty() || line[0] != '/' || ::stat(line.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_dev == program.st_dev && st.st_ino == program.st_ino)
      return true;
  }
  return false;
}

}  // namespace rivu
