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

// Takes build's --sign (its value added to `keyFiles`; given once per key) or --expires (read
// into `expiresDays`): what is wrong with the value, "" when nothing is.
std::string TakeSigningOption(const std::string& name, const std::string& value,
                              std::vector<std::string>& keyFiles, unsigned& expiresDays);

}  // namespace rivu::patch
