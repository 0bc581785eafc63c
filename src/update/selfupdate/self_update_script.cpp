#include "update/selfupdate/self_update_script.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/native_path.h"
#include "update/base/update_error.h"

namespace rivu {
namespace {

constexpr uint16_t kOemCodePage = 1;

// A step of the pass that failed: its kind follows the cause (a full disk is said as such).
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  const int error = errno;
  throw UpdateError(KindOfErrno(error),
                    "I/O error: cannot " + what + " " + path + ": " + std::strerror(error));
}

}  // namespace

void WriteSelfUpdateScript(std::u16string_view installDir, std::u16string_view runningProgram,
                           std::u16string_view launcherName) {
  const std::string dirOem = WideToCodePage(installDir, kOemCodePage);
  const std::string exe = Narrow(ExtractFileName(runningProgram));
  const std::string name = Narrow(launcherName);
  const std::string scriptName = Narrow(kSelfUpdateScriptName);
  const std::string path = ToNativePath(WideString(installDir) + u"\\" + kSelfUpdateScriptName);

  const std::string lines[] = {
      "@echo off",
      Narrow(installDir.substr(0, 2)),
      "cd \"" + dirOem + "\"",
      "taskkill /IM " + exe + " /F",
      "start " + exe,
      "del \"" + exe + ".old\"",
      "echo yes| del \"" + name + ".old\"",
      "del \"" + scriptName + "\"",
  };

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create", path);
  for (const auto& line : lines) {
    std::string text = line + "\r\n";
    if (!WriteAllToFile(fd, text.data(), text.size())) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      Fail("write", path);
    }
  }
  if (::close(fd) != 0) Fail("close", path);
}

}  // namespace rivu
