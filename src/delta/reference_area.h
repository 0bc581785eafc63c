#pragma once
// The reference a delta's zstd frame is made and decoded against: the delta's new bytes
// followed by the old content, as one stretch of memory (zstd takes a single prefix). The new
// bytes sit in anonymous memory that ends on a page boundary, and the old file is mapped right
// after them, so the old content is not copied: its pages come from the page cache as the
// frame reaches them. The old file must not be truncated while the area lives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rivu::delta {

class ReferenceArea {
 public:
  ReferenceArea() = default;
  ~ReferenceArea();
  ReferenceArea(const ReferenceArea&) = delete;
  ReferenceArea& operator=(const ReferenceArea&) = delete;

  // Lays out room for `novelSize` new bytes (see novel(); its pages cost memory only once they
  // are written) followed by the first `oldSize` bytes of the regular file open at `fd` (which
  // stays the caller's). False, with a message naming `display` in `error`, when the memory
  // cannot be reserved or the file cannot be mapped.
  bool Reserve(uint64_t novelSize, int fd, uint64_t oldSize, const std::string& display,
               std::string& error);
  // Reserve, with `novel` copied into its place.
  bool Build(std::string_view novel, int fd, uint64_t oldSize, const std::string& display,
             std::string& error);

  // Where the new bytes go, in front of the old content.
  std::span<char> novel() const { return {start_, novelSize_}; }
  std::string_view bytes() const { return {start_, size_}; }

 private:
  void* base_ = nullptr;
  size_t reserved_ = 0;
  char* start_ = nullptr;
  size_t novelSize_ = 0;
  size_t size_ = 0;
};

}  // namespace rivu::delta
