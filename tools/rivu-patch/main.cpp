// rivu-patch: the publisher's tool.
//   rivu-patch fingerprint FILE...                        prints "FINGERPRINT  PATH" per file
//   rivu-patch build --version N GAME_DIR SERVER_ROOT    publishes GAME_DIR below
//   SERVER_ROOT/zv/live
//   rivu-patch keygen / sign                             signing keys and update.sig
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "build_command.h"
#include "help_text.h"
#include "manifest/fingerprint.h"
#include "platform/build_info.h"
#include "signing_commands.h"

namespace {

constexpr char kUsage[] =
    "usage: rivu-patch fingerprint FILE...\n"
    "       rivu-patch build [--threads T] [--deltas K] [--history DIR] --version N\n"
    "                        [--sign SECRET_KEY_FILE]... [--expires DAYS] GAME_DIR SERVER_ROOT\n"
    "       rivu-patch keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
    "       rivu-patch sign [--threads T] [--expires DAYS] SECRET_KEY_FILE... SERVER_ROOT\n"
    "\n"
    "fingerprint  prints the manifest fingerprint of each file, then two blanks and its path\n"
    "build        writes SERVER_ROOT/zv/live: every file of GAME_DIR compressed as PATH.zip\n"
    "             and the manifest update.crc.zip; unchanged files keep their version,\n"
    "             changed and new files get version N (1 to 4294967295); for each changed\n"
    "             file, deltas from its last K contents (default 3, 0: none) go to\n"
    "             zv/live/.rivu-delta with their index zv/live/update.delta (the old contents\n"
    "             they start from in DIR, default SERVER_ROOT.rivu-history beside the root);\n"
    "             with --sign, then update.sig, signed with each key and valid for DAYS days\n"
    "             (default 30); N must be above the published version\n"
    "keygen       writes a new Ed25519 key pair as PEM (the secret key with mode 0600);\n"
    "             existing files are never overwritten\n"
    "sign         writes SERVER_ROOT/zv/live/update.sig again for the tree as it is, signed\n"
    "             with each key and valid for DAYS days (default 30), without changing any\n"
    "             other file\n"
    "Try 'rivu-patch --help' for more information.\n";

int Usage(const char* problem) {
  std::fprintf(stderr, "rivu-patch: %s\n%s", problem, kUsage);
  return 2;
}

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
  if (text.empty() || text.size() > 10) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= max;
}

int Fingerprint(const std::vector<std::string>& files) {
  if (files.empty()) return Usage("fingerprint needs at least one file");
  int status = 0;
  for (const std::string& file : files) {
    const std::string fingerprint = rivu::ComputeNativeFileFingerprint(file);
    if (fingerprint.empty()) {
      std::fprintf(stderr, "rivu-patch: cannot read \"%s\"\n", file.c_str());
      status = 1;
      continue;
    }
    std::printf("%s  %s\n", fingerprint.c_str(), file.c_str());
  }
  return status;
}

int Build(const std::vector<std::string>& args) {
  rivu::patch::BuildOptions options;
  std::vector<std::string> positional;
  bool versionGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    unsigned long long value = 0;
    std::string problem;
    if (arg == "--deltas") {
      if (i + 1 >= args.size() || !ParseUnsigned(args[++i], 100, value)) {
        return Usage("--deltas needs a number from 0 to 100");
      }
      options.deltas = static_cast<unsigned>(value);
    } else if (arg == "--quiet" || arg == "-q") {
      options.progress = false;
    } else if (arg == "--history") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("--history needs a folder");
      options.historyDir = args[++i];
    } else if (rivu::patch::ReadSigningOption(args, i, options.signingKeyFiles, options.expiresDays,
                                              problem)) {
      if (!problem.empty()) return Usage(problem.c_str());
    } else if (arg == "--version" || arg == "--threads") {
      if (i + 1 >= args.size()) return Usage((arg + " needs a number").c_str());
      const bool isVersion = arg == "--version";
      if (!ParseUnsigned(args[++i], isVersion ? 4294967295ull : 256, value) || value == 0) {
        return Usage(isVersion ? "--version needs a number from 1 to 4294967295"
                               : "--threads needs a number from 1 to 256");
      }
      if (isVersion) {
        options.version = static_cast<uint32_t>(value);
        versionGiven = true;
      } else {
        options.threads = static_cast<unsigned>(value);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      positional.push_back(arg);
    }
  }
  if (!versionGiven) return Usage("build needs --version N");
  if (positional.size() != 2) return Usage("build needs GAME_DIR and SERVER_ROOT");
  options.gameDir = positional[0];
  options.serverRoot = positional[1];
  // For measuring what the order of work is worth: the files in manifest order.
  if (const char* order = std::getenv("RIVU_PATCH_ORDER"); order && std::string(order) == "given") {
    options.order = rivu::patch::EncodeOrder::Given;
  }

  const rivu::patch::BuildSummary summary = rivu::patch::RunBuild(options);
  std::printf(
      "rivu-patch: version %u published: %zu files, %zu compressed, %zu unchanged, %zu deltas\n",
      options.version, summary.files, summary.compressed, summary.kept, summary.deltas);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "fingerprint") return Fingerprint(args);
    if (command == "build") return Build(args);
    const auto usage = [](const std::string& problem) { return Usage(problem.c_str()); };
    if (command == "keygen") return rivu::patch::KeygenCommand(args, usage);
    if (command == "sign") return rivu::patch::SignCommand(args, usage);
    if (command == "--help" || command == "-h") {
      const std::string_view help = rivu::patch::HelpText();
      std::fwrite(help.data(), 1, help.size(), stdout);
      return 0;
    }
    if (command == "--version" && args.empty()) {
      std::fputs(rivu::VersionLine("rivu-patch").c_str(), stdout);
      return 0;
    }
    return Usage(("unknown command " + command).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rivu-patch: %s\n", e.what());
    return 1;
  }
}
