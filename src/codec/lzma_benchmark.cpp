/*
 * Runs the benchmark. It builds encoder settings from the command line and generates deterministic
 * text sized to the dictionary. Each pass encodes the text into memory, decodes the data part
 * back, checks it against the original and prints a row of speeds and ratio. A final row averages
 * the speeds.
 */
#include "codec/lzma_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/lzma_data_decoder.h"
#include "codec/lzma_data_encoder.h"
#include "codec/memory_stream.h"
#include "platform/error.h"

namespace rivu {

namespace {

// 2 MiB, used only when no -d switch was given.
constexpr int32_t kBenchmarkDictionary = 1 << 21;
constexpr size_t kMinDataSize = size_t{1} << 20;
constexpr size_t kMaxDataSize = size_t{1} << 24;

// Text-like data: words from a small skewed vocabulary, so that it compresses the way game
// text and scripts do. Deterministic, so runs are comparable.
std::string GenerateText(size_t size) {
  std::string text;
  text.reserve(size + 16);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // An xorshift generator with a fixed seed, so every run produces the same text.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* const kSyllables[] = {"ta", "ri", "vu", "ess", "ar", "on", "quel",
                                           "m",  "zo", "de", "li",  "ka", "ne", "s"};
  while (text.size() < size) {
    const uint64_t r = next();
    // The low bits of r give 1 to 4 syllables per word.
    const int syllables = 1 + static_cast<int>(r % 4);
    for (int i = 0; i < syllables; ++i) {
      // Squaring the pick skews it towards the first syllables.
      const uint64_t pick = (r >> (8 + 6 * i)) % 14;
      // For example, picks 0 to 3 all land on index 0, while pick 13 lands on 169 / 14 = 12.
      text += kSyllables[(pick * pick) / 14];
    }
    // About one word in eleven ends a sentence with a line break.
    text += (r >> 40) % 11 == 0 ? ".\n" : " ";
  }
  // The last word may overshoot; trimming gives exactly `size` bytes.
  text.resize(size);
  return text;
}

double KiBPerSecond(size_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // A zero elapsed time yields 0 instead of a division by zero.
  return seconds > 0 ? static_cast<double>(bytes) / 1024.0 / seconds : 0.0;
}

std::string Row(const char* label, double compress, double decompress, double ratio) {
  char line[128];
  std::snprintf(line, sizeof line, "%-6s %16.0f %18.0f %9.1f%%\n", label, compress, decompress,
                ratio);
  return line;
}

}  // namespace

void RunLzmaBenchmark(const TCommandLine& commandLine,
                      const std::function<void(std::string_view)>& print) {
  // Match finders numbered above kMatchFinderBt4 are refused before any text is generated.
  if (commandLine.MatchFinder > TCommandLine::kMatchFinderBt4) {
    throw Error("Unsupported match finder");
  }
  TCommandLine settingsLine = commandLine;
  // A copy is changed, so the caller's command line stays as given.
  if (!commandLine.DictionarySizeSet) settingsLine.DictionarySize = kBenchmarkDictionary;
  const TLzmaEncoderSettings settings = MakeEncoderSettings(settingsLine);

  // For example, the 2 MiB default gives 2 MiB of text, a 64 KiB dictionary gives 1 MiB, and 64
  // MiB gives 16 MiB.
  const size_t dataSize =
      std::clamp<size_t>(settings.options.dict_size, kMinDataSize, kMaxDataSize);
  const std::string data = GenerateText(dataSize);

  char heading[256];
  std::snprintf(heading, sizeof heading,
                "LZMA benchmark: dictionary %u KiB, %zu bytes of generated text, %d passes\n",
                settings.options.dict_size / 1024, dataSize, commandLine.BenchmarkPasses);
  print(heading);
  print("Pass    Compress KiB/s   Decompress KiB/s      Ratio\n");

  double compressSum = 0;
  double decompressSum = 0;
  double ratio = 0;
  for (int32_t pass = 1; pass <= commandLine.BenchmarkPasses; ++pass) {
    TMemoryStream plain(data);
    TMemoryStream packed;
    const auto t0 = std::chrono::steady_clock::now();
    EncodeLzmaStream(plain, packed, settings, data.size());
    const auto t1 = std::chrono::steady_clock::now();

    const std::string& coded = packed.Written();
    // The decoder gets only the data after the 13-byte header and takes its properties straight
    // from the settings, so no header parsing is timed.
    TMemoryStream codedIn(std::string_view(coded).substr(kLzmaPropertiesSize + kLzmaSizeFieldSize));
    TMemoryStream unpacked;
    const auto t2 = std::chrono::steady_clock::now();
    DecodeLzmaData(codedIn, unpacked, settings.Properties(), data.size());
    const auto t3 = std::chrono::steady_clock::now();
    // A mismatch aborts the benchmark instead of printing speeds for wrong output.
    if (unpacked.Written() != data)
      throw Error("Benchmark: decoded data differs from the original");

    const double compress = KiBPerSecond(data.size(), t1 - t0);
    const double decompress = KiBPerSecond(data.size(), t3 - t2);
    // The ratio counts the header too: coded bytes over plain bytes, as a percentage.
    ratio = 100.0 * static_cast<double>(coded.size()) / static_cast<double>(data.size());
    compressSum += compress;
    decompressSum += decompress;
    print(Row(std::to_string(pass).c_str(), compress, decompress, ratio));
  }
  const double passes = commandLine.BenchmarkPasses;
  // The average row repeats the last ratio, because every pass codes the same text with the same
  // settings.
  print(Row("Avg", compressSum / passes, decompressSum / passes, ratio));
}

}  // namespace rivu
