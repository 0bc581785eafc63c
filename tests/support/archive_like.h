#pragma once
// Archive-like test content: entries of 16 to 256 KiB, each a short header and then text,
// table rows or (one entry in five) incompressible bytes, the mix game archives have.
#include <cstdint>
#include <string>

namespace rivu::test {

struct ArchiveLike {
  std::string bytes;
  uint64_t incompressible = 0;  // how many of them are random (no compressor goes below this)
};

// `size` bytes of archive-like content, the same for the same seed.
ArchiveLike MakeArchiveLike(size_t size, uint64_t seed);
// `size` bytes of fresh compressible content (text and table rows) for an edit.
std::string MakeFreshBytes(size_t size, uint64_t seed);
// `size` incompressible bytes (an already compressed texture, say), the same for the same seed.
std::string RandomBytes(size_t size, uint64_t seed);

// `count` lines "TAG line N" (N from 0), each ended by a line feed: a text file whose versions
// differ where their tags do.
std::string NumberedLines(const std::string& tag, int count);

// Other bytes with the same fingerprint as `genuine` (at least 64 bytes): the fingerprint's
// fold cannot tell two 32-byte rows apart when they swap places.
std::string ForgedWithTheSameFingerprint(const std::string& genuine);

}  // namespace rivu::test
