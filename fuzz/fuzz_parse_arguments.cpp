// The decoder's argument list: arguments separated by NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/command_line.h"

// Starts with one empty argument so each NUL opens a new one: bytes "a\0\0b" give "a", "", "b",
// and empty input gives one empty argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  rivu::TCommandLine commandLine;
  commandLine.ParseArguments(args);
  int32_t value = 0;
  // The first argument also feeds the integer parser; its result is ignored.
  rivu::ParseInt32(args.front(), value);
  return 0;
}
