#pragma once
// Opening a file that must be a regular file, for reading.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace rivu {

// Opens `nativePath` read-only (close-on-exec, never blocking on a FIFO, never becoming the
// controlling terminal) and returns the descriptor, with its status in `st` when given. Only
// a regular file counts: a directory gives no descriptor with errno EISDIR, a FIFO, device or
// socket none with errno EINVAL, a missing or unreadable file none with the open's own errno.
UniqueFd OpenRegularFileForReading(const std::string& nativePath, struct stat* st = nullptr);

// `fd` when it is open on a regular file; invalid otherwise (a folder, a FIFO, a device or a
// socket opened in its place, or a status that cannot be read), with errno as above.
UniqueFd OnlyRegular(UniqueFd fd, struct stat* st = nullptr);

// Reads the regular file `nativePath` from its start to its end in blocks of at most
// `blockSize` bytes, in order, handing each to `block` (the kernel is told the reading is
// sequential). Throws rivu::Error naming the path when it cannot be opened ("cannot open") or
// read ("cannot read"), with the system's reason.
void ReadFileInBlocks(const std::string& nativePath, size_t blockSize,
                      const std::function<void(const unsigned char* data, size_t size)>& block);

}  // namespace rivu
