#pragma once
// A decompression bomb: a small LZMA-alone file (as the publisher stores game files) that
// expands to `size` zero bytes.
#include <cstdint>
#include <string>

namespace rivu::test {

std::string MakeLzmaBomb(uint64_t size);

// The same, made once and kept in `cacheDir` (making one takes seconds), so that the test
// programs of one build share it.
std::string CachedLzmaBomb(uint64_t size, const std::string& cacheDir);

}  // namespace rivu::test
