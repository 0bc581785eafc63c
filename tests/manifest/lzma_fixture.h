#pragma once
// LZMA-alone fixtures made with liblzma's own encoder (preset 6: properties byte 0x5D,
// dictionary 8 MiB, unknown size and an end marker), as "xz --format=lzma" writes them.
#include <string>
#include <string_view>

namespace rivu::test {

std::string LzmaAloneCompress(std::string_view plain);

}  // namespace rivu::test
