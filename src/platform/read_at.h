#pragma once
// Reading a file at a given offset without moving its descriptor's own offset, so that a
// reader on one thread leaves alone what a writer on another does with the same file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace rivu {

// Reads up to `size` bytes of `fd` at `offset` into `data`, retrying interrupted and partial
// reads; fewer only at the end of the file. The bytes read, or -1 with errno set on an error.
ssize_t ReadAt(int fd, void* data, size_t size, uint64_t offset);

}  // namespace rivu
