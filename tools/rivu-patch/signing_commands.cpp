#include "signing_commands.h"

#include <cstdio>

#include "keygen_command.h"
#include "sign_command.h"
#include "signed_tree.h"

namespace rivu::patch {

namespace {

bool ParseCount(const std::string& text, unsigned max, unsigned& value) {
  if (text.empty() || text.size() > 10) return false;
  unsigned long long parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + static_cast<unsigned>(c - '0');
  }
  if (parsed == 0 || parsed > max) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

}  // namespace

bool ReadSigningOption(const std::vector<std::string>& args, size_t& i,
                       std::vector<std::string>& keyFiles, unsigned& expiresDays,
                       std::string& problem) {
  const std::string& arg = args[i];
  if (arg != "--sign" && arg != "--expires") return false;
  if (i + 1 >= args.size()) {
    problem = arg + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  if (arg == "--sign") {
    keyFiles.push_back(value);
  } else if (!ParseCount(value, kMaxExpiresDays, expiresDays)) {
    problem = "--expires needs a number of days from 1 to " + std::to_string(kMaxExpiresDays);
  }
  return true;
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
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string problem;
    std::vector<std::string> keyFiles;
    if (ReadSigningOption(args, i, keyFiles, options.expiresDays, problem)) {
      if (!keyFiles.empty()) return usage("sign takes the key files without --sign");
      if (!problem.empty()) return usage(problem);
    } else if (args[i] == "--threads") {
      if (i + 1 >= args.size() || !ParseCount(args[++i], 256, options.threads)) {
        return usage("--threads needs a number from 1 to 256");
      }
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return usage("unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < 2) return usage("sign needs SECRET_KEY_FILE... and SERVER_ROOT");
  options.secretKeyFiles.assign(positional.begin(), positional.end() - 1);
  options.serverRoot = positional.back();
  const SignSummary summary = RunSign(options);
  std::printf("rivu-patch: version %u signed for %u days with %zu keys: %zu files, %zu decoded\n",
              summary.version, options.expiresDays, options.secretKeyFiles.size(), summary.files,
              summary.decoded);
  return 0;
}

}  // namespace rivu::patch
