#pragma once
// The "b" command: compresses and decompresses generated text a number of times and reports
// the speeds as a table.
#include <functional>
#include <string_view>

#include "codec/command_line.h"

namespace rivu {

// Uses the encoder switches of `commandLine`; the dictionary is `DictionarySize` when a "-d"
// switch was given, else 2 MiB. A match finder other than bt2 or bt4 raises
// "Unsupported match finder". Each line of the table goes to `print`.
void RunLzmaBenchmark(const TCommandLine& commandLine,
                      const std::function<void(std::string_view)>& print);

}  // namespace rivu
