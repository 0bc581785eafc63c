/*
 * Wraps the LZMA-alone codec for files and memory. Decoding reads and checks the header, refuses
 * an oversized window, then passes the rest to DecodeLzmaData. Encoding measures the input and
 * passes it to EncodeLzmaStream. File streams are closed explicitly on success. Memory decoding
 * writes into a capped sink, and file encoding can wrap its input in a counter for progress.
 */
#include "codec/lzma_file.h"

#include <memory>
#include <optional>

#include "codec/buffered_file_stream.h"
#include "codec/lzma_data_decoder.h"
#include "codec/lzma_data_encoder.h"
#include "codec/lzma_header.h"
#include "codec/memory_stream.h"
#include "platform/error.h"

namespace rivu {

namespace {

// A memory sink that refuses to grow past a limit.
class CappedMemoryStream : public TByteStream {
 public:
  explicit CappedMemoryStream(uint64_t limit) : limit_(limit) {}
  // A write-only sink: reads yield nothing.
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void* buffer, size_t count) override {
    // For example, with limit 100 and 90 bytes held, a 20-byte write is refused but a 10-byte one
    // is taken.
    if (count > limit_ - written_.size()) {
      throw Error("decoded data too large (more than " + std::to_string(limit_) + " bytes)");
    }
    written_.append(static_cast<const char*>(buffer), count);
    return count;
  }
  // Moves the bytes out, leaving the sink without them.
  std::string Take() { return std::move(written_); }

 private:
  uint64_t limit_;
  std::string written_;
};

// A source that counts what is taken from it.
class CountingStream : public TByteStream {
 public:
  // Holds references: the inner stream and the counter must outlive this wrapper.
  CountingStream(TByteStream& inner, std::atomic<uint64_t>& count) : inner_(inner), count_(count) {}
  size_t Read(void* buffer, size_t count) override {
    const size_t got = inner_.Read(buffer, count);
    // The atomic add lets another thread read the total while encoding runs.
    count_ += got;
    return got;
  }
  size_t Write(const void* buffer, size_t count) override { return inner_.Write(buffer, count); }

 private:
  TByteStream& inner_;
  std::atomic<uint64_t>& count_;
};

}  // namespace

void DecodeLzmaStream(TByteStream& in, TByteStream& out, std::stop_token stop, uint64_t maxWindow) {
  unsigned char properties[kLzmaPropertiesSize];
  // The properties and size bytes are read separately, so each shortfall has its own message.
  if (in.Read(properties, sizeof properties) < sizeof properties) {
    throw Error("input .lzma file is too short");
  }
  TLzmaProperties props;
  if (!DecodeLzmaProperties(properties, props)) throw Error("Incorrect stream properties");
  unsigned char sizeField[kLzmaSizeFieldSize];
  if (in.Read(sizeField, sizeof sizeField) < sizeof sizeField) {
    throw Error("Can't read stream size");
  }
  const uint64_t size = ReadLittleEndian64(sizeField);
  // Checked before DecodeLzmaData allocates the window. For example, a 64 MiB dictionary that
  // declares 1000 bytes needs only a 4096-byte window.
  const uint64_t window = LzmaDecoderWindow(props, size);
  if (window > maxWindow) {
    throw Error("the stream's window of " + std::to_string(window) + " bytes is larger than " +
                std::to_string(maxWindow));
  }
  DecodeLzmaData(in, out, props, size, stop);
}

void DecodeLzmaFile(const std::string& in, const std::string& out, std::stop_token stop) {
  // The streams live on the heap: each holds its 64 KiB buffer inside itself, and a caller's
  // thread may have a small stack.
  auto input = std::make_unique<TBufferedFileStream>(in, TFileOpenMode::ReadShared);
  auto output = std::make_unique<TBufferedFileStream>(out, TFileOpenMode::CreateExclusive);
  DecodeLzmaStream(*input, *output, stop);
  // On a failure the destructors close both files; on success Close() reports a failure to
  // write the last bytes.
  output->Close();
  input->Close();
}

std::string DecodeLzmaBytes(std::string_view packed, uint64_t maxOutput, std::stop_token stop) {
  TMemoryStream input(packed);
  CappedMemoryStream output(maxOutput);
  // No window limit is passed here; the output cap bounds the result.
  DecodeLzmaStream(input, output, stop);
  return output.Take();
}

void EncodeLzmaFile(const std::string& in, const std::string& out,
                    const TLzmaEncoderSettings& settings, std::atomic<uint64_t>* bytesRead) {
  auto input = std::make_unique<TBufferedFileStream>(in, TFileOpenMode::ReadShared);
  auto output = std::make_unique<TBufferedFileStream>(out, TFileOpenMode::CreateExclusive);
  // The size is measured by seeking to the end and back. It goes into the header, so a file that
  // shrinks meanwhile makes the encoder fail.
  const int64_t inputSize = input->Seek(0, TSeekOrigin::End);
  input->Seek(0, TSeekOrigin::Begin);
  std::optional<CountingStream> counted;
  // Without a counter the input is passed on directly.
  if (bytesRead) counted.emplace(*input, *bytesRead);
  EncodeLzmaStream(counted ? static_cast<TByteStream&>(*counted) : *input, *output, settings,
                   static_cast<uint64_t>(inputSize));
  output->Close();
  input->Close();
}

std::string EncodeLzmaBytes(std::string_view plain, const TLzmaEncoderSettings& settings) {
  TMemoryStream input(plain);
  TMemoryStream output;
  EncodeLzmaStream(input, output, settings, plain.size());
  // The result is moved out, not copied.
  return output.TakeWritten();
}

}  // namespace rivu
