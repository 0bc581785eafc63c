#include "app/folder_proposal.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rivu {
namespace {

namespace fs = std::filesystem;

// The path without "." and ".." steps and without a trailing separator ("/" stays "/").
fs::path Normal(std::string_view path) {
  fs::path p = fs::path(path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  return p;
}

// True when `folder` is `home` or one of the folders above it.
bool HoldsHome(const fs::path& folder, const fs::path& home) {
  auto f = folder.begin();
  auto h = home.begin();
  for (; f != folder.end(); ++f, ++h)
    if (h == home.end() || *f != *h) return false;
  return true;
}

}  // namespace

bool IsFolderOfItsOwn(std::string_view folder, std::string_view home,
                      const std::vector<std::string>& entries, std::string_view launcherName,
                      bool holdsGame) {
  if (folder.empty()) return false;
  const fs::path f = Normal(folder);
  if (!f.is_absolute() || (!home.empty() && HoldsHome(f, Normal(home)))) return false;
  if (holdsGame) return true;
  const std::string launcher(launcherName);
  const std::vector<std::string> own = {launcher, launcher + ".old", "selfupdate.cmd"};
  return std::all_of(entries.begin(), entries.end(), [&own](const std::string& name) {
    return std::find(own.begin(), own.end(), name) != own.end();
  });
}

std::string DefaultInstallFolder(std::string_view home) {
  return (Normal(home) / "Games" / "TessaryII").string();
}

std::string ProposedInstallFolder(const std::string& launcherPath, const std::string& home) {
  const fs::path launcher(launcherPath);
  const fs::path folder = launcher.parent_path();
  std::error_code ec;
  std::vector<std::string> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path().filename().string());
  const bool readable = !ec && fs::is_directory(folder, ec);
  const bool holdsGame = fs::is_regular_file(folder / "system" / "zv.bin", ec);
  if (readable &&
      IsFolderOfItsOwn(folder.string(), home, entries, launcher.filename().string(), holdsGame))
    return Normal(folder.string()).string();
  return DefaultInstallFolder(home);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) return user->pw_dir;
  return {};
}

}  // namespace rivu
