#pragma once
// A file of the tree written in full under a temporary name beside its place, and renamed over
// it only when the whole build is ready; removed again when the build fails.
#include <string>
#include <string_view>

namespace rivu::patch {

class StagedFile {
 public:
  explicit StagedFile(std::string finalPath);
  ~StagedFile();  // removes the temporary file unless it was switched
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes `content` under the temporary name and flushes it. Throws rivu::Error.
  void Write(std::string_view content);
  // Renames the written file over the final path (atomically) and flushes the folder.
  // Throws rivu::Error.
  void Switch();
  // Removes the temporary file, if any (a failed build).
  void Discard();

  bool written() const { return written_; }
  const std::string& finalPath() const { return finalPath_; }
  // Where the content lies now: the temporary file until the switch.
  const std::string& path() const { return written_ ? temporaryPath_ : finalPath_; }

 private:
  const std::string finalPath_, temporaryPath_;
  bool written_ = false;
};

}  // namespace rivu::patch
