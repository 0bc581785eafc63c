/*
 * Reads rivu-update's command line into UpdateToolOptions with getopt_long, printing help, version
 * and complaints itself. Reading stops at the first bad argument with exit code 2; --help and
 * --version end it with 0 where they appear. After the loop, a folder after "--" is taken, and a
 * leading "~" is resolved against HOME.
 */
#include "options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/state/byte_rate.h"
#include "help_text.h"
#include "platform/build_info.h"
#include "terminal_text.h"

namespace rivu {
namespace {

// With the "-" optstring, getopt_long returns 1 for each non-option argument. Long-only options
// start at 256, so they cannot collide with 'h' or with the characters getopt_long returns itself,
// such as '?' and ':'.
enum Option : int {
  kFolder = 1,  // a folder in the order given (optstring "-")
  kHelp = 'h',
  kFullCheck = 256,
  kVerify,
  kJson,
  kCheck,
  kNoIt,
  kNoMe,
  kMaxRate,
  kVersion,
  kMove,
  kUninstall,
  kYes,
};

// With a null flag pointer, getopt_long returns val itself. The all-zero entry ends the table.
constexpr option kLongOptions[] = {
    {"full-check", no_argument, nullptr, kFullCheck},
    {"verify", no_argument, nullptr, kVerify},
    {"json", no_argument, nullptr, kJson},
    {"check", no_argument, nullptr, kCheck},
    {"no-it", no_argument, nullptr, kNoIt},
    {"no-me", no_argument, nullptr, kNoMe},
    {"max-rate", required_argument, nullptr, kMaxRate},
    {"move", no_argument, nullptr, kMove},
    {"uninstall", no_argument, nullptr, kUninstall},
    {"yes", no_argument, nullptr, kYes},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The exit code 2 is shared with every other bad argument. It is called with "" when --max-rate
// has no value.
int RefuseRate(const std::string& value) {
  std::fprintf(stderr, "rivu-update: --max-rate: \"%s\" is no rate (e.g. 5M, 800K)\n",
               TerminalSafe(value).c_str());
  return 2;
}

int Refuse() {
  PrintUpdateToolUsage();
  return 2;
}

}  // namespace

void PrintUpdateToolUsage() {
  std::fputs(
      "usage: rivu-update [--full-check] [--verify] [--no-it | --no-me] [--json] [--check]\n"
      "                   [--max-rate RATE] [--move] [--] INSTALL_DIR\n"
      "       rivu-update --uninstall [--yes] [--] INSTALL_DIR\n"
      "Try 'rivu-update --help' for more information.\n",
      stderr);
}

std::optional<int> ParseUpdateToolOptions(int argc, char** argv, UpdateToolOptions& options) {
  // Resetting optind to 1 lets the parser run again within one process.
  opterr = 0;  // every complaint is ours
  optind = 1;
  // "-": folders come back in their place among the switches, so that the first bad argument
  // decides; ":": a missing value is told from an unknown switch.
  for (;;) {
    const int c = getopt_long(argc, argv, "-:h", kLongOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      // Under "-", a lone "-" also arrives here with optarg "-". A second folder is refused, as an
      // empty name is.
      case kFolder:
        // One folder; a lone "-" or an empty name is no folder.
        if (!options.dir.empty() || optarg[0] == '\0' || optarg[0] == '-') return Refuse();
        options.dir = optarg;
        break;
      case kFullCheck:
        options.fullCheck = true;
        break;
      case kVerify:
        options.verify = true;
        break;
      case kJson:
        options.json = true;
        break;
      case kCheck:
        options.check = true;
        break;
      case kMove:
        options.move = true;
        break;
      case kUninstall:
        options.uninstall = true;
        break;
      case kYes:
        options.yes = true;
        break;
      case kNoIt:
        // Each of these two switches overwrites firstArgument, so the last one given wins.
        options.firstArgument = "no_it";
        break;
      case kNoMe:
        options.firstArgument = "no_me";
        break;
      case kMaxRate:
        // ParseByteRate gives nothing for a value it cannot read, which is then refused with the
        // value quoted.
        options.maxRate = ParseByteRate(optarg);
        if (!options.maxRate) return RefuseRate(optarg);
        break;
      // 'h' serves both -h and --help, whose table entry returns it.
      case kHelp: {
        const std::string_view help = RivuUpdateHelp();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return 0;
      }
      case kVersion:
        std::fputs(VersionLine("rivu-update").c_str(), stdout);
        return 0;
      // Because ":" leads the optstring after "-", a missing value returns ':' rather than '?'.
      // Optopt then holds the option's val.
      case ':':
        if (optopt == kMaxRate) return RefuseRate("");
        return Refuse();
      // This covers '?', an unknown switch.
      default:
        return Refuse();
    }
  }
  // After "--": exactly one folder, whatever its name, and none before it.
  if (optind > 1 && optind <= argc && std::strcmp(argv[optind - 1], "--") == 0) {
    if (argc - optind != 1 || !options.dir.empty()) return Refuse();
    options.dir = argv[optind];
  }
  if (options.dir.empty()) return Refuse();
  // An unset HOME becomes "", and FromHomeFolder then leaves the folder as given.
  const char* home = std::getenv("HOME");
  options.dir = FromHomeFolder(options.dir, home ? home : "");
  return std::nullopt;
}

std::string FromHomeFolder(const std::string& dir, const std::string& home) {
  // Only "~" or "~/..." is resolved; "~name/x" is kept. With home "/home/u", "~/Games/T" becomes
  // "/home/u/Games/T" and "~" becomes "/home/u".
  if (home.empty() || !(dir == "~" || dir.starts_with("~/"))) return dir;
  return home + dir.substr(1);
}

}  // namespace rivu
