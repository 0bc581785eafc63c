#pragma once
// A regular file mapped read-only into memory for as long as the object lives. The pages come
// from the page cache as they are touched, so a large file costs address space, not a copy.
// The file must not be truncated while it is mapped (reading a page past the new end raises
// SIGBUS); the files mapped here are the publisher's and the installation's own.
#include <cstddef>
#include <string>
#include <string_view>

namespace rivu::delta {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps `nativePath`. False, with a message in `error`, when it is not a regular file or
  // cannot be opened or mapped. An empty file maps to an empty view.
  bool Open(const std::string& nativePath, std::string& error);
  // Maps the regular file open at `fd` (which stays open and the caller's). False, with a
  // message naming `display` in `error`, when it is not a regular file or cannot be mapped.
  bool Map(int fd, const std::string& display, std::string& error);

  // Lets go of the pages of [offset, offset + length) that lie wholly inside it: they leave this
  // process's resident memory (they stay in the page cache) and come back when read again.
  void Release(size_t offset, size_t length) const;
  // The same for `part`, when it lies in this file's bytes (nothing otherwise).
  void Release(std::string_view part) const;

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
  size_t size() const { return size_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace rivu::delta
