// rivu-lzma ARGS...: the LZMA file front-end as a command.
//   no arguments              prints the usage text, exits 0
//   arguments that do not parse  prints the usage text on standard error, exits 2
//   a failure                 prints its message alone on standard error, exits 1
//   success                   exits 0
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "codec/command_line.h"
#include "codec/lzma_front_end.h"
#include "codec/usage_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && !rivu::TCommandLine().ParseArguments(args)) {
      std::fputs(rivu::LzmaUsageText().c_str(), stderr);
      return 2;
    }
    rivu::TLzmaFrontEnd().RunCommand(args);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
