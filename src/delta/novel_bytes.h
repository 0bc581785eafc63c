#pragma once
// The bytes of a new content that occur nowhere in the old one.
//
// A delta carries these bytes compressed on their own with LZMA, which packs fresh text and
// tables tighter than zstd does, and lets the zstd frame copy everything else from the old
// content (or from the carried bytes). Finding them: the old content is indexed by a hash of
// every 64-byte block at a multiple of 64; the new content is scanned with a rolling hash of
// the same width, and every verified hit is extended both ways as far as the two contents
// agree. So any stretch of at least 127 bytes shared with the old content is found wherever it
// moved; shorter shared stretches, and matches shorter than 128 bytes, count as new (LZMA
// takes them in its stride). Time: one pass over each content; memory: an index of about a
// quarter of the old content's size.
#include <string>
#include <string_view>

namespace rivu::delta {

// The stretches of `next` not found in `old`, in their order, joined together.
std::string CollectNovelBytes(std::string_view old, std::string_view next);

}  // namespace rivu::delta
