#pragma once
// The one place where the engine and the decoder write file contents. Besides retrying
// interrupted and partial writes, it lets tests simulate a full disk without a small file
// system: SimulateDiskFull(n) lets n more bytes through, process-wide, and fails every write
// after that with ENOSPC, as a disk with n free bytes would; SimulateDiskFull(std::nullopt)
// ends the simulation. Without it the writes go straight to the kernel.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rivu {

// Writes all `count` bytes to `fd`. True on success; false with errno set when a write fails
// (a full disk included), after writing what fitted.
bool WriteAllToFile(int fd, const void* data, size_t count);

// One pwrite of up to `count` bytes at `offset` of `fd`, within the same free space: the bytes
// written, or -1 with errno set (ENOSPC when the simulated disk is full). The descriptor's
// offset stays.
ssize_t WriteFileAt(int fd, const void* data, size_t count, uint64_t offset);

// Test seam: the free space of the simulated disk, or no simulation.
void SimulateDiskFull(std::optional<uint64_t> bytesLeft);

}  // namespace rivu
