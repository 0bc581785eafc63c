#include "delta/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace rivu::delta {

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

bool MappedFile::Open(const std::string& nativePath, std::string& error) {
  struct stat st {};
  const int fd = OpenRegularFileForReading(nativePath, &st);
  if (fd < 0) {
    error = "cannot open \"" + nativePath + "\": " + std::strerror(errno);
    return false;
  }
  if (st.st_size == 0) {
    ::close(fd);
    return true;
  }
  void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  const int mapErrno = errno;
  ::close(fd);
  if (data == MAP_FAILED) {
    error = "cannot map \"" + nativePath + "\": " + std::strerror(mapErrno);
    return false;
  }
  data_ = data;
  size_ = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace rivu::delta
