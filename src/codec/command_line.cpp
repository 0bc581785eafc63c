/*
 * Turns the words of a codec command line into TCommandLine fields. The first plain word picks the
 * command, and the next two give the input (or pass count) and the output. Words starting with a
 * dash set encoder switches. Numbers go through ParseInt32, which takes one optional sign and
 * checks the 32-bit range.
 */
#include "codec/command_line.h"

#include <limits>
#include <optional>

#include "platform/decimal.h"
#include "platform/text.h"

namespace rivu {

bool ParseInt32(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The bound is one above INT32_MAX so that the magnitude of -2147483648 passes; a positive
  // 2147483648 is refused by the check below.
  const std::optional<uint64_t> magnitude =
      ParseDecimal(text, uint64_t{std::numeric_limits<int32_t>::max()} + 1);
  if (!magnitude) return false;
  const int64_t result =
      negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude);
  if (result > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(result);
  return true;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool TCommandLine::ParseSwitch(std::string_view sw) {
  int32_t n = 0;
  // Only the prefix is tested, so any text after "eos" is ignored.
  if (StartsWith(sw, "eos")) {
    EndMarker = true;
    return true;
  }
  if (StartsWith(sw, "mf")) {
    const std::string_view name = sw.substr(2);
    if (name == "bt2") {
      MatchFinder = kMatchFinderBt2;
    } else if (name == "bt4") {
      MatchFinder = kMatchFinderBt4;
    } else if (name == "bt4b") {
      MatchFinder = kMatchFinderBt4b;
    } else {
      return false;
    }
    return true;
  }
  struct TNumberSwitch {
    std::string_view prefix;
    int32_t* field;
    bool* setFlag;
  };
  const TNumberSwitch numbered[] = {
      {"fb", &FastBytes, &FastBytesSet}, {"lc", &LiteralContextBits, nullptr},
      {"lp", &LiteralPosBits, nullptr},  {"pb", &PosStateBits, nullptr},
      {"a", &Algorithm, nullptr},
  };
  // The first matching prefix decides. A number that does not parse fails the switch rather than
  // trying another entry, so "fbx" is refused.
  for (const auto& s : numbered) {
    if (!StartsWith(sw, s.prefix)) continue;
    if (!ParseInt32(sw.substr(s.prefix.size()), n)) return false;
    *s.field = n;
    if (s.setFlag) *s.setFlag = true;
    return true;
  }
  if (StartsWith(sw, "d")) {
    if (!ParseInt32(sw.substr(1), n)) return false;
    // 2 to the power (N mod 32); a negative N wraps the way a 32-bit shift count does.
    // 2^31 does not fit the field and reads as a negative size, which the encoder refuses.
    DictionarySize = static_cast<int32_t>(uint32_t{1} << (static_cast<uint32_t>(n) & 31u));
    DictionarySizeSet = true;
    return true;
  }
  return false;
}

bool TCommandLine::ParseArguments(const std::vector<std::string>& args) {
  bool switchesAllowed = true;
  // Counts plain words only, so switches may sit between them: 1 is the command, 2 the input or
  // pass count, and 3 the output.
  int positional = 1;
  for (const std::string& arg : args) {
    // Refusing an empty word also keeps arg[0] below in range.
    if (arg.empty()) return false;
    if (switchesAllowed && arg == "--") {
      switchesAllowed = false;
      continue;
    }
    if (switchesAllowed && arg[0] == '-') {
      const std::string sw = LowerAscii(std::string_view(arg).substr(1));
      // A lone "-" leaves an empty switch name and fails.
      if (sw.empty() || !ParseSwitch(sw)) return false;
      continue;
    }
    switch (positional) {
      case 1: {
        const std::string word = LowerAscii(arg);
        if (word == "e") {
          Command = kEncode;
        } else if (word == "d") {
          Command = kDecode;
        } else if (word == "b") {
          Command = kBenchmark;
        } else {
          return false;
        }
        break;
      }
      case 2:
        // The command is always the first plain word, so it is already known when the second
        // arrives.
        if (Command == kBenchmark) {
          int32_t passes = 0;
          if (!ParseInt32(arg, passes) || passes <= 0) return false;
          BenchmarkPasses = passes;
        } else {
          InputFile = arg;
        }
        break;
      case 3:
        OutputFile = arg;
        break;
      default:
        return false;
    }
    ++positional;
  }
  return true;
}

}  // namespace rivu
