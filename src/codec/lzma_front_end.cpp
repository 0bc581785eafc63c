#include "codec/lzma_front_end.h"

#include <memory>

#include "codec/buffered_file_stream.h"
#include "codec/command_line.h"
#include "codec/lzma_benchmark.h"
#include "codec/lzma_data_decoder.h"
#include "codec/lzma_data_encoder.h"
#include "codec/lzma_header.h"
#include "codec/standard_output.h"
#include "codec/usage_text.h"
#include "platform/error.h"

namespace rivu {

namespace {

void Decode(TBufferedFileStream& in, TBufferedFileStream& out, const std::atomic<bool>* stop) {
  unsigned char properties[kLzmaPropertiesSize];
  if (in.Read(properties, sizeof properties) < sizeof properties) {
    throw Error("input .lzma file is too short");
  }
  TLzmaProperties props;
  if (!DecodeLzmaProperties(properties, props)) throw Error("Incorrect stream properties");
  unsigned char sizeField[kLzmaSizeFieldSize];
  if (in.Read(sizeField, sizeof sizeField) < sizeof sizeField) {
    throw Error("Can't read stream size");
  }
  DecodeLzmaData(in, out, props, ReadLittleEndian64(sizeField), stop);
}

void Encode(const TCommandLine& commandLine, TBufferedFileStream& in, TBufferedFileStream& out) {
  const TLzmaEncoderSettings settings = MakeEncoderSettings(commandLine);
  const int64_t inputSize = in.Seek(0, TSeekOrigin::End);
  in.Seek(0, TSeekOrigin::Begin);
  EncodeLzmaStream(in, out, settings, static_cast<uint64_t>(inputSize));
}

}  // namespace

void TLzmaFrontEnd::RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    WriteStandardOutput(LzmaUsageText());
    return;
  }
  auto commandLine = std::make_unique<TCommandLine>();
  if (!commandLine->ParseArguments(args)) return;

  if (commandLine->Command == TCommandLine::kBenchmark) {
    RunLzmaBenchmark(*commandLine, WriteStandardOutput);
    return;
  }
  if (commandLine->Command != TCommandLine::kEncode &&
      commandLine->Command != TCommandLine::kDecode) {
    throw Error("Incorrect command");
  }

  // The streams live on the heap: each holds its 64 KiB buffer inside itself, and a caller's
  // thread may have a small stack.
  auto input =
      std::make_unique<TBufferedFileStream>(commandLine->InputFile, TFileOpenMode::ReadShared);
  auto output = std::make_unique<TBufferedFileStream>(commandLine->OutputFile,
                                                      TFileOpenMode::CreateExclusive);
  // On a failure the streams' destructors close both files, the output's buffered bytes
  // written first; on success Close() reports a failure to write the last bytes.
  if (commandLine->Command == TCommandLine::kDecode) {
    Decode(*input, *output, StopRequest);
  } else {
    Encode(*commandLine, *input, *output);
  }
  output->Close();
  input->Close();
}

}  // namespace rivu
