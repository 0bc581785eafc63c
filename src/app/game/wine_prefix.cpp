/*
 * Derives the per-installation wine prefix and records its preparation state. The prefix name is
 * the sanitized last path component plus a hash of the resolved absolute path, so two
 * installations whose folders share a name still get different prefixes. A prefix is ready when
 * system.reg exists and the marker is absent. MarkWinePrefixPreparing before wineboot and
 * MarkWinePrefixPrepared after a successful run bracket the preparation, so an interrupted one is
 * redone.
 */
#include "app/game/wine_prefix.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace rivu {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNameBytes = 40;

std::string AbsoluteFolder(const std::string& dir) {
  std::error_code ec;
  // An empty dir means the current folder. weakly_canonical resolves links in the part of the path
  // that exists; if it fails, the lexical normal form is used, so a name is still produced.
  fs::path path = fs::absolute(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  fs::path resolved = fs::weakly_canonical(path, ec);
  std::string text = (ec ? path.lexically_normal() : resolved).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

uint32_t ShortHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Folding the high half into the low half keeps bits of both in the 32-bit value, which is
  // printed as eight hex digits.
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

bool Kept(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '.' || c == '-' || c == '_';
}

std::string FolderPart(const std::string& absolute) {
  // For the root "/", rfind returns 0 and the name is empty, so it becomes "game" below.
  std::string name = absolute.substr(absolute.rfind('/') + 1);
  for (char& c : name)
    if (!Kept(static_cast<unsigned char>(c))) c = '_';
  if (!name.empty() && name.front() == '.') name.front() = '_';
  if (name.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    // Step back over continuation bytes so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name.empty() ? "game" : name;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

}  // namespace

std::string WinePrefixName(const std::string& installDir) {
  std::string absolute = AbsoluteFolder(installDir);
  char hash[16];
  std::snprintf(hash, sizeof hash, "-%08x", ShortHash(absolute));
  return FolderPart(absolute) + hash;
}

std::string WinePrefixesFolder() {
  // An empty XDG_DATA_HOME counts as unset, and so does an empty HOME. Without HOME, the base is
  // "/tmp/.local/share".
  std::string data = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
  return data + "/rivu/wine";
}

std::string WinePrefixFor(const std::string& installDir) {
  return EnvOr("WINEPREFIX", WinePrefixesFolder() + "/" + WinePrefixName(installDir));
}

bool WinePrefixReady(const std::string& prefix) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(prefix) / "system.reg", ec)) return false;
  // symlink_status makes even a dangling link named like the marker count as an unfinished
  // preparation.
  return !fs::exists(fs::symlink_status(fs::path(prefix) / kWinePreparingMarker, ec));
}

void MarkWinePrefixPreparing(const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(prefix, ec);
  // The marker's content is empty; only its existence matters. Failures to create the folder or
  // the file are not reported.
  std::ofstream(fs::path(prefix) / kWinePreparingMarker, std::ios::binary | std::ios::trunc);
}

bool MarkWinePrefixPrepared(const std::string& prefix) {
  std::error_code ec;
  fs::remove(fs::path(prefix) / kWinePreparingMarker, ec);
  // Removing a marker that is already gone is no error, so this still returns true.
  return !ec;
}

}  // namespace rivu
