#pragma once
// A fresh temporary folder for one test, removed with everything in it at the end.
#include <filesystem>
#include <string>

namespace rivu::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `content` to path()/relative, creating the folders on the way.
  std::filesystem::path Write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating the folders on the way.
void WriteFileBytes(const std::filesystem::path& path, const std::string& content);

// The whole content of a file; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

// The permission bits of `path` itself (a link is not followed); 0 when it is missing.
unsigned FileMode(const std::filesystem::path& path);

}  // namespace rivu::test
