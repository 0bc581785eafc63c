#include "app/state/program_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"

namespace rivu {
namespace {

// The bytes of `in` appended to `out`.
void CopyBytes(int in, int out, const std::string& source, const std::string& target) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ErrnoError("cannot read", source, errno);
    if (n == 0) return;
    if (!WriteAllToFile(out, buffer.data(), static_cast<size_t>(n)))
      throw ErrnoError("cannot write", target, errno);
  }
}

}  // namespace

void CopyProgram(const std::string& source, const std::string& destination) {
  const std::string folder = std::filesystem::path(destination).parent_path().string();
  // Hidden and marked as staged, so that a copy stopped half-way is recognised as a leftover.
  const std::string hidden = TemporaryNameBeside(destination, "copy");

  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in.Valid()) throw ErrnoError("cannot open", source, errno);
  if (::fstat(in.Get(), &st) != 0) throw ErrnoError("cannot read", source, errno);
  if (!S_ISREG(st.st_mode)) throw Error("\"" + source + "\" is not a regular file");

  // A new installation folder may not exist yet: it is made once the source is known to be there.
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw Error("cannot create \"" + folder + "\": " + ec.message());
  ::unlink(hidden.c_str());  // left by a copy of this process that was stopped
  UniqueFd out(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!out.Valid()) throw ErrnoError("cannot create", hidden, errno);
  try {
    CopyBytes(in.Get(), out.Get(), source, hidden);
    if (::fchmod(out.Get(), 0755) != 0)
      throw ErrnoError("cannot set the permissions of", hidden, errno);
    if (::fsync(out.Get()) != 0) throw ErrnoError("cannot flush", hidden, errno);
    RenameIntoPlace(hidden, destination);
  } catch (...) {
    ::unlink(hidden.c_str());
    throw;
  }
}

}  // namespace rivu
