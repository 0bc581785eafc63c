/*
 * Reads a command's options through getopt_long. It builds an argv with a program name in front,
 * plus a short-option string and a long-option table from the specs, then hands each option found
 * to `take` and collects the remaining arguments. Every long option reports kFirstOption plus its
 * index, so specOf can map both those codes and one-letter codes back to their spec. The first
 * problem ends the scan and is returned as text.
 */
#include "command_options.h"

#include <getopt.h>

#include <cstdint>
#include <optional>

#include "platform/decimal.h"

namespace rivu::patch {

namespace {

// getopt_long reports an option by this number plus its place in the list.
constexpr int kFirstOption = 256;

}  // namespace

std::string ReadOptions(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                        const TakeOption& take, std::vector<std::string>& positional) {
  // getopt_long starts scanning at argv[1], so a program name fills argv[0]; argv points into
  // argvText's strings, which must outlive the loop.
  std::vector<std::string> argvText = {"rivu-patch"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  // ":" first: a missing value is told apart from an unknown option.
  std::string letters = ":";
  std::vector<option> longOptions;
  for (size_t i = 0; i < specs.size(); ++i) {
    const int has = specs[i].takesValue ? required_argument : no_argument;
    // The codes start at 256, above every char value, so they never clash with a one-letter
    // option.
    longOptions.push_back({specs[i].name, has, nullptr, kFirstOption + static_cast<int>(i)});
    if (specs[i].letter)
      letters += std::string(1, specs[i].letter) + (specs[i].takesValue ? ":" : "");
  }
  // getopt_long needs an all-zero entry to end the table.
  longOptions.push_back({nullptr, 0, nullptr, 0});
  const auto specOf = [&specs](int code) -> const OptionSpec* {
    if (code >= kFirstOption && code - kFirstOption < static_cast<int>(specs.size())) {
      return &specs[static_cast<size_t>(code - kFirstOption)];
    }
    for (const OptionSpec& spec : specs) {
      if (spec.letter && spec.letter == code) return &spec;
    }
    return nullptr;
  };

  opterr = 0;  // the problems are told in the tool's own words
  optind = 0;  // a fresh scan
  const int argc = static_cast<int>(argvText.size());
  for (;;) {
    const int code = getopt_long(argc, argv.data(), letters.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    const std::string given = argv[static_cast<size_t>(optind - 1)];
    if (code == ':') {
      // For a missing value, optopt holds the option's code, long or letter, so the spec's own
      // message is preferred.
      if (const OptionSpec* spec = specOf(optopt)) return spec->missingValue;
      return given + " needs a value";
    }
    if (code == '?') {
      // An option that takes no value but was given one, as in "--name=1", reports its own code in
      // optopt, so its spec is found.
      const OptionSpec* spec = optopt ? specOf(optopt) : nullptr;
      if (spec && !spec->takesValue) return "--" + std::string(spec->name) + " takes no value";
      // An unknown letter is named as "-x"; otherwise the argument is shown up to any "=", so
      // "--foo=3" reads "unknown option --foo".
      return "unknown option " + (optopt && !given.starts_with("--")
                                      ? "-" + std::string(1, static_cast<char>(optopt))
                                      : given.substr(0, given.find('=')));
    }
    const OptionSpec* spec = specOf(code);
    if (!spec) return "unknown option " + given;
    // optarg is null for an option without a value, and `take` then gets "".
    std::string problem = take(spec->name, optarg ? optarg : "");
    if (!problem.empty()) return problem;
  }
  for (int i = optind; i < argc; ++i) positional.push_back(argvText[static_cast<size_t>(i)]);
  return {};
}

bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
  // At most 10 digits, as the options have always been read.
  if (text.size() > 10) return false;
  const std::optional<uint64_t> parsed = ParseDecimal(text, max);
  if (!parsed) return false;
  value = *parsed;
  return true;
}

}  // namespace rivu::patch
