#pragma once
// Text for standard output (the usage text and the benchmark table). A process without a
// usable standard output gets an input/output error raised as rivu::Error.
#include <string_view>

namespace rivu {

void WriteStandardOutput(std::string_view text);

}  // namespace rivu
