#include "platform/package_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

namespace rivu {
namespace {

// "<package>.list" or "<package>:<architecture>.list".
bool IsListOf(std::string_view fileName, std::string_view package) {
  constexpr std::string_view kSuffix = ".list";
  if (fileName.size() < package.size() + kSuffix.size()) return false;
  if (fileName.substr(0, package.size()) != package || !fileName.ends_with(kSuffix)) return false;
  const std::string_view rest = fileName.substr(package.size());
  return rest == kSuffix || rest[0] == ':';
}

bool ListNames(const std::string& listPath, const struct stat& program) {
  std::ifstream list(listPath);
  std::string line;
  while (std::getline(list, line)) {
    struct stat st;
    if (line.empty() || line[0] != '/' || ::stat(line.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && st.st_dev == program.st_dev && st.st_ino == program.st_ino)
      return true;
  }
  return false;
}

}  // namespace

bool InstalledByPackage(std::string_view programPath, std::string_view package,
                        std::string_view infoFolder) {
  struct stat program;
  if (programPath.empty() || package.empty() ||
      ::stat(std::string(programPath).c_str(), &program) != 0)
    return false;
  const std::string folder(infoFolder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsListOf(entry->d_name, package) && ListNames(folder + "/" + entry->d_name, program)) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace rivu
