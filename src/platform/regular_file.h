#pragma once
// Opening a file that must be a regular file, for reading.
#include <sys/stat.h>

#include <string>

namespace rivu {

// Opens `nativePath` read-only (close-on-exec, never blocking on a FIFO, never becoming the
// controlling terminal) and returns the descriptor, with its status in `st` when given. Only
// a regular file counts: a directory gives -1 with errno EISDIR, a FIFO, device or socket -1
// with errno EINVAL, a missing or unreadable file -1 with the open's own errno.
int OpenRegularFileForReading(const std::string& nativePath, struct stat* st = nullptr);

}  // namespace rivu
