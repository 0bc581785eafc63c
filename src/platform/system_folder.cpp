#include "platform/system_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace rivu {
namespace {

// Top-level folders whose whole tree belongs to the system's software management.
constexpr std::string_view kSystemFolders[] = {"usr", "opt", "bin", "sbin", "snap", "app"};

}  // namespace

bool RunsFromSystemFolder(std::string_view programPath) {
  if (programPath.empty() || programPath.front() != '/') return false;
  const std::filesystem::path path =
      std::filesystem::path(std::string(programPath)).lexically_normal();
  std::vector<std::string> parts;  // the names below the root
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  if (parts.size() >= 3 && parts[0] == "nix" && parts[1] == "store") return true;
  // A program lies inside the folder: the folder alone is not one.
  if (parts.size() < 2) return false;
  for (std::string_view folder : kSystemFolders) {
    if (parts[0] == folder) return true;
  }
  return false;
}

}  // namespace rivu
