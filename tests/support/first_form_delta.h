#pragma once
// A delta of the first form, made the way `zstd --patch-from` makes one: the two content sizes
// in the header and a frame against the old content alone, no novel bytes. A sound delta
// whose bytes differ from the ones the publisher makes today.
#include <string>

namespace rivu::test {

std::string MakeFirstFormDelta(const std::string& oldContent, const std::string& newContent);

}  // namespace rivu::test
