/*
 * Turns the keygen and sign command lines into calls to RunKeygen and RunSign and prints one
 * summary line for each. Mistakes go back through the caller's UsageError. TakeSigningOption reads
 * the --sign and --expires values for build.
 */
#include "signing_commands.h"

#include <cstdio>

#include "command_options.h"
#include "keygen_command.h"
#include "sign_command.h"
#include "signed_tree.h"

namespace rivu::patch {

std::string TakeSigningOption(const std::string& name, const std::string& value,
                              std::vector<std::string>& keyFiles, unsigned& expiresDays) {
  // Each --sign adds one key file without checking it; ReadSigningKeys checks the keys later.
  if (name == "sign") {
    keyFiles.push_back(value);
    return {};
  }
  // Any other name is read as --expires, from 1 to kMaxExpiresDays.
  return TakeNumber(name, value, 1, kMaxExpiresDays, expiresDays, "a number of days");
}

int KeygenCommand(const std::vector<std::string>& args, const UsageError& usage) {
  if (args.size() != 2) return usage("keygen needs SECRET_KEY_FILE and PUBLIC_KEY_FILE");
  const std::string id = RunKeygen(args[0], args[1]);
  std::printf("rivu-patch: key %s written: secret \"%s\", public \"%s\"\n", id.c_str(),
              args[0].c_str(), args[1].c_str());
  return 0;
}

int SignCommand(const std::vector<std::string>& args, const UsageError& usage) {
  SignOptions options;
  const std::vector<OptionSpec> specs = {
      {"threads", 0, true, "--threads needs a number from 1 to 256"},
      {"expires", 0, true, "--expires needs a value"},
      {"sign", 0, true, "sign takes the key files without --sign"},
      {"drop-keys", 0, false, ""},
  };
  const auto take = [&options](const std::string& name, const std::string& value) -> std::string {
    // Key files are positional here; --sign is in specs only so that it is recognised and answered
    // with this message.
    if (name == "sign") return "sign takes the key files without --sign";
    if (name == "drop-keys") {
      options.dropKeys = true;
      return {};
    }
    if (name == "expires") {
      // The throwaway list fills TakeSigningOption's parameter; for "expires" the function never
      // touches it.
      std::vector<std::string> noKeys;
      return TakeSigningOption(name, value, noKeys, options.expiresDays);
    }
    // Only --threads is left, from 1 to 256; 0, meaning one per core, comes only from leaving the
    // option out.
    return TakeNumber(name, value, 1, 256, options.threads);
  };
  std::vector<std::string> positional;
  if (const std::string problem = ReadOptions(args, specs, take, positional); !problem.empty()) {
    return usage(problem);
  }
  if (positional.size() < 2) return usage("sign needs SECRET_KEY_FILE... and SERVER_ROOT");
  // Every positional but the last is a key file, and the last is the root; for example, a.key
  // b.key /srv gives two keys and the root /srv.
  options.secretKeyFiles.assign(positional.begin(), positional.end() - 1);
  options.serverRoot = positional.back();
  const SignSummary summary = RunSign(options);
  const size_t keys = options.secretKeyFiles.size();
  std::printf("rivu-patch: version %u signed for %u %s with %zu %s: %zu %s, %zu decoded\n",
              summary.version, options.expiresDays, options.expiresDays == 1 ? "day" : "days", keys,
              keys == 1 ? "key" : "keys", summary.files, summary.files == 1 ? "file" : "files",
              summary.decoded);
  return 0;
}

}  // namespace rivu::patch
