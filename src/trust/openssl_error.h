#pragma once
// Turning OpenSSL's error queue into the project's error type.
#include <string>

namespace rivu::trust {

// `what`, followed by OpenSSL's most recent error text when there is one; clears the queue.
std::string DescribeOpenSslFailure(const std::string& what);

// Throws rivu::Error with DescribeOpenSslFailure(what).
[[noreturn]] void ThrowOpenSslFailure(const std::string& what);

}  // namespace rivu::trust
