/*
 * Handles one argument list. An empty list prints usage, and a parse failure returns quietly.
 * Otherwise the command chooses between the benchmark, a file decode that watches StopRequest, and
 * a file encode.
 */
#include "codec/lzma_front_end.h"

#include <memory>

#include "codec/command_line.h"
#include "codec/lzma_benchmark.h"
#include "codec/lzma_file.h"
#include "codec/standard_output.h"
#include "codec/usage_text.h"
#include "platform/error.h"

namespace rivu {

void TLzmaFrontEnd::RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    WriteStandardOutput(LzmaUsageText());
    return;
  }
  auto commandLine = std::make_unique<TCommandLine>();
  if (!commandLine->ParseArguments(args)) return;

  if (commandLine->Command == TCommandLine::kBenchmark) {
    // Benchmark rows go straight to standard output.
    RunLzmaBenchmark(*commandLine, WriteStandardOutput);
    return;
  }
  if (commandLine->Command != TCommandLine::kEncode &&
      commandLine->Command != TCommandLine::kDecode) {
    throw Error("Incorrect command");
  }

  if (commandLine->Command == TCommandLine::kDecode) {
    // Only decoding is given StopRequest; encoding and the benchmark run to the end.
    DecodeLzmaFile(commandLine->InputFile, commandLine->OutputFile, StopRequest);
  } else {
    // The switches are checked before any file is opened or created.
    const TLzmaEncoderSettings settings = MakeEncoderSettings(*commandLine);
    EncodeLzmaFile(commandLine->InputFile, commandLine->OutputFile, settings);
  }
}

}  // namespace rivu
