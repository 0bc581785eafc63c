#include "codec/standard_output.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/error.h"

namespace rivu {

void WriteStandardOutput(std::string_view text) {
  // One write call per piece of text keeps lines from several threads apart as far as the
  // system allows; no stdio buffer is shared.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error("I/O error: cannot write to standard output. " +
                  std::system_category().message(errno));
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace rivu
