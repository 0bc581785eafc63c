/*
 * Maps a regular file read-only and private for the object's lifetime. Open opens the path and
 * hands the descriptor to Map, which checks the file type, maps the file's whole current size, and
 * records the address and length that the destructor unmaps. Release drops resident pages of a
 * range the caller has finished with, through madvise.
 */
#include "delta/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/regular_file.h"

namespace rivu::delta {

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

bool MappedFile::Open(const std::string& nativePath, std::string& error) {
  const UniqueFd fd = OpenRegularFileForReading(nativePath);
  if (!fd.Valid()) {
    error = ErrnoMessage("cannot open", nativePath, errno);
    return false;
  }
  return Map(fd.Get(), nativePath, error);  // a mapping outlives its descriptor
}

bool MappedFile::Map(int fd, const std::string& display, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot map \"" + display + "\": not a regular file";
    return false;
  }
  // An empty file leaves data_ null and size_ 0, so bytes() is an empty view and no zero-length
  // mmap is attempted.
  if (st.st_size == 0) return true;
  void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) {
    error = ErrnoMessage("cannot map", display, errno);
    return false;
  }
  data_ = data;
  size_ = static_cast<size_t>(st.st_size);
  return true;
}

void MappedFile::Release(size_t offset, size_t length) const {
  if (!data_ || offset >= size_) return;
  // Only whole pages inside the range are dropped: the start rounds up and the end rounds down,
  // except that the file's end counts as a page end. For example, with page 4096, offset 100 and
  // length 10000: first is 4096, end is 10100, last is 8192, so one page is released.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t first = (offset + page - 1) / page * page;
  const size_t end = offset + std::min(length, size_ - offset);
  const size_t last = end == size_ ? end : end / page * page;
  if (last <= first) return;
  // Advice only: a failure leaves the pages where they are.
  ::madvise(static_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
}

void MappedFile::Release(std::string_view part) const {
  const char* begin = static_cast<const char*>(data_);
  // Views that do not start inside this mapping are ignored, and the length is clamped by the
  // offset overload.
  if (!data_ || part.data() < begin || part.data() >= begin + size_) return;
  Release(static_cast<size_t>(part.data() - begin), part.size());
}

}  // namespace rivu::delta
