#pragma once
// Decoding a delta's novel bytes (delta_format.h) straight from the delta file into the place
// the reference keeps for them (reference_area.h): the packed stream is read in the decoder's
// chunks and never held whole, and the decoded bytes are written once, where they stay.
#include <cstdint>
#include <span>
#include <stop_token>

namespace rivu::delta {

// Decodes the LZMA-alone stream of `packedSize` bytes at `offset` in the file open at
// `deltaFd` (read with pread, its offset untouched) into `out`, which it must fill exactly.
// Throws rivu::Error when the stream is damaged, decodes to more or fewer bytes, or cannot be
// read, and "Decoding stopped" once the stop of `stop` is requested.
void DecodeNovelBytes(int deltaFd, uint64_t offset, uint64_t packedSize, std::span<char> out,
                      std::stop_token stop);

}  // namespace rivu::delta
