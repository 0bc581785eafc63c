#pragma once
// The arguments of one front-end command, written like a command line:
//   e|d|b [switches] [input] [output]      (for "b" the second word is the number of passes)
// Switches begin with "-" and may stand anywhere until a "--" argument.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rivu {

class TCommandLine {
 public:
  enum : int32_t { kNoCommand = -1, kEncode = 0, kDecode = 1, kBenchmark = 2 };
  enum : int32_t { kMatchFinderBt2 = 0, kMatchFinderBt4 = 1, kMatchFinderBt4b = 2 };

  int32_t Command = kNoCommand;
  int32_t BenchmarkPasses = 10;
  int32_t DictionarySize = 1 << 23;
  bool DictionarySizeSet = false;
  int32_t LiteralContextBits = 3;
  int32_t LiteralPosBits = 0;
  int32_t PosStateBits = 2;
  int32_t FastBytes = 128;
  bool FastBytesSet = false;
  bool EndMarker = false;
  int32_t Algorithm = 2;
  int32_t MatchFinder = kMatchFinderBt4;
  std::string InputFile;
  std::string OutputFile;

  // Fills the fields from `args`; false when they do not parse (an empty argument, an unknown
  // or malformed switch, an unknown command word, a bad pass count, a fourth positional
  // argument). Whether a command and the file names were given is not checked here.
  bool ParseArguments(const std::vector<std::string>& args);

  // One switch without its leading "-", already lower-cased; true when recognised.
  // A number that is not an integer is not recognised either.
  bool ParseSwitch(std::string_view sw);
};

// Decimal integer with an optional sign that fits 32 bits; false for anything else.
bool ParseInt32(std::string_view text, int32_t& value);

}  // namespace rivu
