#include "update/selfupdate/self_update_script.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/native_path.h"
#include "platform/unique_fd.h"
#include "update/base/update_error.h"

namespace rivu {
namespace {

constexpr uint16_t kOemCodePage = 1;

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

  // The kind of a failure follows the cause (a full disk is said as such); the script's path is
  // said unquoted after "I/O error: ", as the log has always had it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) throw UpdateError(ErrnoError("I/O error: cannot create " + path, "", errno));
  for (const auto& line : lines) {
    std::string text = line + "\r\n";
    if (!WriteAllToFile(fd.Get(), text.data(), text.size()))
      throw UpdateError(ErrnoError("I/O error: cannot write " + path, "", errno));
  }
  if (fd.Close() != 0) throw UpdateError(ErrnoError("I/O error: cannot close " + path, "", errno));
}

}  // namespace rivu
