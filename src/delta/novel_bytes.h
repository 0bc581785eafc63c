#pragma once
// The bytes of a new content that occur nowhere in the old one.
//
// A delta carries these bytes compressed on their own with LZMA, which packs fresh text and
// tables tighter than zstd does, and lets the zstd frame copy everything else from the old
// content (or from the carried bytes). Finding them: shared_stretches.h at its smallest
// stride, so any stretch of at least 127 bytes shared with the old content is found wherever it
// moved; shorter shared stretches, and matches shorter than 128 bytes, count as new (LZMA takes
// them in its stride). Time: one pass over each content; memory: an index of about a quarter
// of the old content's size.
#include <string>
#include <string_view>

namespace rivu::delta {

// The stretches of `next` not found in `old`, in their order, joined together.
std::string CollectNovelBytes(std::string_view old, std::string_view next);

}  // namespace rivu::delta
