/*
 * Builds one contiguous reference for zstd. Reserve maps anonymous memory for the page-rounded
 * novel size plus the page-rounded old size, then maps the old file over the upper part at a page
 * boundary, so the novel bytes end exactly where the old content starts. Build copies the novel
 * bytes in from memory; otherwise callers fill novel() themselves.
 */
#include "delta/reference_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace rivu::delta {

namespace {

size_t RoundUp(size_t size, size_t page) {
  return (size + page - 1) / page * page;
}

}  // namespace

ReferenceArea::~ReferenceArea() {
  if (base_) ::munmap(base_, reserved_);
}

bool ReferenceArea::Reserve(uint64_t novelSize, int fd, uint64_t oldSize,
                            const std::string& display, std::string& error) {
  // Keeping each size at most half of SIZE_MAX keeps the two rounded sizes and their sum within
  // size_t.
  if (oldSize > SIZE_MAX / 2 || novelSize > SIZE_MAX / 2) {
    error = "cannot map \"" + display + "\": too large";
    return false;
  }
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t head = RoundUp(static_cast<size_t>(novelSize), page);
  const size_t reserved = head + RoundUp(static_cast<size_t>(oldSize), page);
  // When both sizes are zero, nothing is mapped and bytes() is an empty view.
  if (reserved == 0) return true;
  void* base = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    error = ErrnoMessage("cannot map", display, errno);
    return false;
  }
  base_ = base;
  reserved_ = reserved;
  char* const join = static_cast<char*>(base) + head;
  // MAP_FIXED replaces the anonymous pages at join, which lies on a page boundary because head is
  // rounded. base_ is already set, so the destructor unmaps the whole reservation even when this
  // mapping fails.
  if (oldSize > 0 && ::mmap(join, static_cast<size_t>(oldSize), PROT_READ, MAP_PRIVATE | MAP_FIXED,
                            fd, 0) == MAP_FAILED) {
    error = ErrnoMessage("cannot map", display, errno);
    return false;
  }
  novelSize_ = static_cast<size_t>(novelSize);
  // The novel bytes sit just before join, with the head's rounding slack in front of them. For
  // example, with page 4096 and novel size 100, head is 4096 and start_ is base + 3996.
  start_ = join - novelSize_;
  size_ = novelSize_ + static_cast<size_t>(oldSize);
  return true;
}

bool ReferenceArea::Build(std::string_view novel, int fd, uint64_t oldSize,
                          const std::string& display, std::string& error) {
  if (!Reserve(novel.size(), fd, oldSize, display, error)) return false;
  if (!novel.empty()) std::memcpy(start_, novel.data(), novel.size());
  return true;
}

}  // namespace rivu::delta
