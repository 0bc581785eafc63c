/*
 * Builds messages from the caller's text plus OpenSSL's most recent queued error, clearing the
 * queue after each use.
 */
#include "trust/openssl_error.h"

#include <openssl/err.h>

#include "platform/error.h"

namespace rivu::trust {

std::string DescribeOpenSslFailure(const std::string& what) {
  // Only peeks; ERR_clear_error below empties the queue so that later messages carry no stale
  // errors.
  const unsigned long code = ERR_peek_last_error();
  std::string text = what;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += " (" + std::string(buffer) + ")";
  }
  ERR_clear_error();
  return text;
}

void ThrowOpenSslFailure(const std::string& what) {
  throw Error(DescribeOpenSslFailure(what));
}

}  // namespace rivu::trust
