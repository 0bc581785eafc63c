#include "game_file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "manifest/fingerprint.h"
#include "platform/error.h"
#include "platform/regular_file.h"

namespace rivu::patch {

namespace {

constexpr size_t kReadBlock = 1 << 20;

}  // namespace

GameFileDigest DigestGameFile(const std::string& nativePath) {
  const int fd = OpenRegularFileForReading(nativePath);
  if (fd < 0) throw Error("cannot read \"" + nativePath + "\": " + std::strerror(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  TFingerprintFold fold;
  trust::Sha256 sha256;
  std::vector<unsigned char> block(kReadBlock);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      throw Error("cannot read \"" + nativePath + "\": " + std::strerror(error));
    }
    if (got == 0) break;
    fold.Add(block.data(), static_cast<size_t>(got));
    sha256.Update(block.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  return GameFileDigest{fold.Result(), sha256.FinalHash()};
}

}  // namespace rivu::patch
