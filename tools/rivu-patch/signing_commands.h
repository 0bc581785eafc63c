#pragma once
// The command lines of rivu-patch's signing: "keygen", "sign", and build's --sign/--expires.
#include <functional>
#include <string>
#include <vector>

namespace rivu::patch {

// Reports a command-line mistake and returns the exit status for it.
using UsageError = std::function<int(const std::string& problem)>;

// "keygen SECRET_KEY_FILE PUBLIC_KEY_FILE": the exit status. Throws rivu::Error.
int KeygenCommand(const std::vector<std::string>& args, const UsageError& usage);

// "sign [--threads T] [--expires DAYS] SECRET_KEY_FILE... SERVER_ROOT": the exit status, the
// tree signed with every key given. Throws rivu::Error.
int SignCommand(const std::vector<std::string>& args, const UsageError& usage);

// True when args[i] is --sign or --expires; then its value is added to `keyFiles` (--sign may
// be given once per key) or read into `expiresDays`, `i` is advanced past it and `problem` is
// set when the value is missing or wrong.
bool ReadSigningOption(const std::vector<std::string>& args, size_t& i,
                       std::vector<std::string>& keyFiles, unsigned& expiresDays,
                       std::string& problem);

}  // namespace rivu::patch
