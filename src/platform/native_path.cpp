/*
 * Turns composed Windows-style paths into POSIX ones and compares folder paths by their text,
 * without resolving links.
 */
#include "platform/native_path.h"

#include <filesystem>

namespace rivu {

std::string ToNativePath(std::string_view composed) {
  std::string out(composed);
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string ToNativePath(std::u16string_view composed) {
  return ToNativePath(Narrow(composed));
}

std::string NormalFolderPath(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  std::string normal =
      std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal().string();
  // When the absolute form cannot be had, the path is normalised as given, and a relative one
  // stays relative.
  if (ec) normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool IsSameFolderOrAbove(const std::filesystem::path& folder, const std::filesystem::path& inner) {
  auto f = folder.begin();
  auto i = inner.begin();
  for (; f != folder.end(); ++f, ++i) {
    // Components are compared whole, so "ho" differs from "home"; if `inner` runs out first,
    // `folder` is the deeper one.
    if (i == inner.end() || *f != *i) return false;
  }
  return true;
}

}  // namespace rivu
