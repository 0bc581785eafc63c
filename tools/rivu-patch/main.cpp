// rivu-patch: the publisher's tool.
//   rivu-patch fingerprint FILE...                        prints "FINGERPRINT  PATH" per file
//   rivu-patch build --version N GAME_DIR SERVER_ROOT    publishes GAME_DIR below
//   SERVER_ROOT/zv/live
//   rivu-patch keygen / sign                             signing keys and update.sig
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "build_command.h"
#include "command_options.h"
#include "help_text.h"
#include "invalidate_command.h"
#include "manifest/fingerprint.h"
#include "platform/build_info.h"
#include "shard_option.h"
#include "signing_commands.h"
#include "status_command.h"
#include "verify_command.h"

namespace {

// Printed after every usage problem; the longer explanation is HelpText, shown by --help.
constexpr char kUsage[] =
    "usage: rivu-patch fingerprint FILE...\n"
    "       rivu-patch build [--threads T] [--deltas K] [--history DIR] [--keep-versions V]\n"
    "                        [--quiet] --version N\n"
    "                        [--sign SECRET_KEY_FILE]... [--expires DAYS] [--drop-keys]\n"
    "                        [--shard I/N]\n"
    "                        GAME_DIR SERVER_ROOT\n"
    "       rivu-patch merge [build's options but --shard] --version N GAME_DIR SERVER_ROOT\n"
    "       rivu-patch keygen SECRET_KEY_FILE PUBLIC_KEY_FILE\n"
    "       rivu-patch sign [--threads T] [--expires DAYS] [--drop-keys] SECRET_KEY_FILE...\n"
    "                       SERVER_ROOT\n"
    "       rivu-patch verify [--quick] [--days N] [--key PUBLIC_KEY_FILE]... SERVER_ROOT|URL\n"
    "       rivu-patch status [--history DIR] SERVER_ROOT\n"
    "       rivu-patch invalidate [--older-launchers] SERVER_ROOT\n"
    "\n"
    "fingerprint  prints the manifest fingerprint of each file, then two blanks and its path\n"
    "build        writes SERVER_ROOT/zv/live: every file of GAME_DIR compressed as PATH.zip\n"
    "             and the manifest update.crc.zip; unchanged files keep their version,\n"
    "             changed and new files get version N (1 to 4294967295); for each changed\n"
    "             file, deltas from its last K contents (default 3, 0: none) go to\n"
    "             zv/live/.rivu-delta with their index zv/live/update.delta (the old contents\n"
    "             they start from in DIR, default SERVER_ROOT.rivu-history beside the root);\n"
    "             with --sign, then update.sig, signed with each key and valid for DAYS days\n"
    "             (default 30); N must be above the published version; with --shard I/N\n"
    "             (I from 0, or auto/N from a Slurm array or Kubernetes Indexed Job) only\n"
    "             the I-th share of the files, staged in SERVER_ROOT/.rivu-shards; every\n"
    "             copy, delta, manifest and index is also linked below\n"
    "             zv/live/rivu-by-version, whose content never changes; what none of the\n"
    "             V newest versions names is removed (default 3)\n"
    "merge        checks that every shard finished, then publishes what they made as build\n"
    "             does\n"
    "keygen       writes a new Ed25519 key pair as PEM (the secret key with mode 0600);\n"
    "             existing files are never overwritten\n"
    "sign         writes SERVER_ROOT/zv/live/update.sig again for the tree as it is, signed\n"
    "             with each key and valid for DAYS days (default 30), without changing any\n"
    "             other file\n"
    "verify       reads the tree as a player would (from SERVER_ROOT/zv/live, or from the\n"
    "             URL a player is given) and names every file a player would refuse; exit\n"
    "             0 only when a player would install it\n"
    "status       prints the version, files, bytes, signers, expiry, deltas and history\n"
    "invalidate   prints what a CDN must forget after a publish: the entry points (with\n"
    "             --older-launchers also the live files and deltas the last publish changed)\n"
    "Try 'rivu-patch --help' for more information.\n";

// Only exactly one takes the singular, so zero reads as plural.
const char* Plural(size_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// Exit status 2 marks a usage error, apart from status 1, which main gives for a thrown exception.
int Usage(const char* problem) {
  std::fprintf(stderr, "rivu-patch: %s\n%s", problem, kUsage);
  return 2;
}

// Prints one line per file and goes on after an unreadable one; the status is 1 when any file
// could not be read, else 0.
int Fingerprint(const std::vector<std::string>& files) {
  if (files.empty()) return Usage("fingerprint needs at least one file");
  int status = 0;
  for (const std::string& file : files) {
    const std::string fingerprint = rivu::ComputeNativeFileFingerprint(file);
    // An empty fingerprint is taken here as a file that could not be read.
    if (fingerprint.empty()) {
      std::fprintf(stderr, "rivu-patch: cannot read \"%s\"\n", file.c_str());
      status = 1;
      continue;
    }
    std::printf("%s  %s\n", fingerprint.c_str(), file.c_str());
  }
  return status;
}

// `merge`: the merge of a sharded build, which takes build's options but --shard.
int Build(const std::vector<std::string>& args, bool merge) {
  using rivu::patch::OptionSpec;
  rivu::patch::BuildOptions options;
  bool versionGiven = false;
  // Each spec gives the long name, a short letter (0 for none), whether a value follows, and the
  // message for a missing value.
  std::vector<OptionSpec> specs = {
      {"version", 0, true, "--version needs a number"},
      {"threads", 0, true, "--threads needs a number"},
      {"deltas", 0, true, "--deltas needs a number from 0 to 100"},
      {"keep-versions", 0, true, "--keep-versions needs a number from 1 to 100000"},
      {"history", 0, true, "--history needs a folder"},
      {"sign", 0, true, "--sign needs a value"},
      {"expires", 0, true, "--expires needs a value"},
      {"quiet", 'q', false, ""},
      {"drop-keys", 0, false, ""},
  };
  // Only build gets a --shard spec; merge works on the shards a build made, so the option is not
  // among those merge reads.
  if (!merge) specs.push_back({"shard", 0, true, "--shard needs I/N or auto/N"});
  const auto take = [&](const std::string& name, const std::string& value) -> std::string {
    using rivu::patch::TakeNumber;
    if (name == "version") {
      // The range is every unsigned 32-bit value but 0; versionGiven is set only when the value
      // was taken, and a bad value returns its own problem.
      std::string problem = TakeNumber(name, value, 1, 4294967295ull, options.version);
      versionGiven = problem.empty();
      return problem;
    } else if (name == "threads") {
      return TakeNumber(name, value, 1, 256, options.threads);
    } else if (name == "deltas") {
      return TakeNumber(name, value, 0, 100, options.deltas);
    } else if (name == "keep-versions") {
      return TakeNumber(name, value, 1, 100000, options.keepVersions);
    } else if (name == "history") {
      // An explicitly empty folder is refused here as well.
      if (value.empty()) return "--history needs a folder";
      options.historyDir = value;
    } else if (name == "quiet") {
      // --quiet only turns progress lines off.
      options.progress = false;
    } else if (name == "drop-keys") {
      options.dropKeys = true;
    } else if (name == "shard") {
      std::string problem;
      // ParseShardValue gets getenv so that auto/N can take the shard index from the environment;
      // problem stays empty when the value was taken.
      rivu::patch::ParseShardValue(value, std::getenv, options.shard, problem);
      return problem;
    } else {
      // The names the specs still let through are --sign and --expires, which the signing option
      // reader takes, each --sign adding one key file.
      return rivu::patch::TakeSigningOption(name, value, options.signingKeyFiles,
                                            options.expiresDays);
    }
    // Options that need no check fall through to an empty problem.
    return {};
  };
  std::vector<std::string> positional;
  if (const std::string problem = rivu::patch::ReadOptions(args, specs, take, positional);
      !problem.empty()) {
    return Usage(problem.c_str());
  }
  // Checked after parsing, so a build with no --version at all is refused before anything runs.
  if (!versionGiven) return Usage("build needs --version N");
  if (positional.size() != 2) return Usage("build needs GAME_DIR and SERVER_ROOT");
  options.gameDir = positional[0];
  options.serverRoot = positional[1];
  options.merge = merge;
  // For measuring what the order of work is worth: the files in manifest order.
  if (const char* order = std::getenv("RIVU_PATCH_ORDER"); order && std::string(order) == "given") {
    // Any other value of the variable leaves the default order.
    options.order = rivu::patch::EncodeOrder::Given;
  }
  // For trying the copy form of deltas, which only files above 1 GiB get, on small files
  // (tests, measurements): every delta in that form.
  if (const char* form = std::getenv("RIVU_PATCH_DELTA_FORM");
      form && std::string(form) == "copies") {
    options.deltaForm = rivu::delta::DeltaForm::kCopies;
  }
  // For tests of trees laid out as older publishers laid them out: no addresses that never
  // change.
  if (const char* plain = std::getenv("RIVU_PATCH_NO_IMMUTABLE");
      plain && std::string(plain) == "1") {
    options.immutableAddresses = false;
  }
  // How often a batch job's log gets a progress line, in milliseconds (tests shorten it).
  if (const char* every = std::getenv("RIVU_PATCH_PROGRESS_MS")) {
    unsigned long long ms = 0;
    // Only 1 to 86400000 ms (one day) is taken; 0, a non-number or a larger value leaves the
    // default interval.
    if (rivu::patch::ParseNumber(every, 86400000, ms) && ms > 0) {
      options.progressEvery = std::chrono::milliseconds(ms);
    }
  }

  // Any exception RunBuild throws reaches the catch in main and exit status 1; every return below
  // is 0.
  const rivu::patch::BuildSummary summary = rivu::patch::RunBuild(options);
  // A shard run only made its share, so it reports what it made and no publish.
  if (options.shard.active()) {
    std::printf(
        "rivu-patch: shard %u/%u of version %u made: %zu %s, %zu compressed, %zu "
        "unchanged, %zu %s\n",
        options.shard.index, options.shard.count, options.version, summary.files,
        Plural(summary.files, "file", "files"), summary.compressed, summary.kept, summary.deltas,
        Plural(summary.deltas, "delta", "deltas"));
    return 0;
  }
  // A run that only completed an earlier stopped switch reports that, in place of counts, since no
  // new content was published.
  if (summary.finishedStoppedSwitch) {
    std::printf(
        "rivu-patch: version %u published: the build of it that stopped before its update.sig "
        "was put in place is complete now; nothing else was changed (give a higher --version to "
        "publish what changed since)\n",
        options.version);
    return 0;
  }
  std::printf("rivu-patch: version %u published: %zu %s, %zu compressed, %zu unchanged, %zu %s\n",
              options.version, summary.files, Plural(summary.files, "file", "files"),
              summary.compressed, summary.kept, summary.deltas,
              Plural(summary.deltas, "delta", "deltas"));
  // Pruning is mentioned only when it removed something.
  if (summary.prunedFiles > 0) {
    std::printf("rivu-patch: %zu %s of older versions removed from zv/live/rivu-by-version\n",
                summary.prunedFiles, Plural(summary.prunedFiles, "file", "files"));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a command word there is nothing to dispatch.
  if (argc < 2) return Usage("no command given");
  const std::string command = argv[1];
  // Everything after the command word is handed to the command.
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "fingerprint") return Fingerprint(args);
    if (command == "build") return Build(args, false);
    if (command == "merge") return Build(args, true);
    // Commands in other files get the usage printer as a callback, so their problems print the
    // same usage text and exit with 2.
    const auto usage = [](const std::string& problem) { return Usage(problem.c_str()); };
    if (command == "keygen") return rivu::patch::KeygenCommand(args, usage);
    if (command == "sign") return rivu::patch::SignCommand(args, usage);
    if (command == "verify") return rivu::patch::VerifyCommand(args, usage);
    if (command == "status") return rivu::patch::StatusCommand(args, usage);
    if (command == "invalidate") return rivu::patch::InvalidateCommand(args, usage);
    // --help and -h are recognised only as the command word itself.
    if (command == "--help" || command == "-h") {
      const std::string_view help = rivu::patch::HelpText();
      std::fwrite(help.data(), 1, help.size(), stdout);
      return 0;
    }
    // --version is the tool's own version only with nothing after it; with arguments it falls
    // through to the unknown-command usage.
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
