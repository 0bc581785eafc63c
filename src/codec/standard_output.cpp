#include "codec/standard_output.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/error.h"
#include "platform/file_write.h"

namespace rivu {

void WriteStandardOutput(std::string_view text) {
  // One write call per piece of text keeps lines from several threads apart as far as the
  // system allows; no stdio buffer is shared.
  if (!WriteAllToFile(STDOUT_FILENO, text.data(), text.size()))
    throw Error("I/O error: cannot write to standard output. " +
                std::system_category().message(errno));
}

}  // namespace rivu
