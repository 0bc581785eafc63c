#include "manifest/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "codec/lzma_front_end.h"
#include "manifest/fingerprint.h"
#include "manifest/manifest_text.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/regular_file.h"
#include "platform/remove_on_exit.h"
#include "update/globals.h"

namespace rivu {

namespace {

constexpr char kBadLineMessage[] = "Ошибка загрузки списка обновлений";
constexpr unsigned char kManifestHeader[4] = {0x5D, 0x00, 0x00, 0x80};
constexpr size_t kMinManifestBytes = 5;

// Opens a file for reading and closes it on every way out.
class ReadFile {
 public:
  explicit ReadFile(const std::string& nativePath) {
    struct stat st {};
    fd_ = OpenRegularFileForReading(nativePath, &st);
    if (fd_ >= 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~ReadFile() { Close(); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Reads up to `count` bytes; short only at the end of the file. Throws on a read error.
  size_t Read(void* buffer, size_t count, const std::string& nativePath) {
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Error("Cannot read file \"" + nativePath + "\". " + std::strerror(errno));
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

std::string OpenFailure(const std::string& nativePath) {
  return "Cannot open file \"" + nativePath + "\". " + std::strerror(errno);
}

}  // namespace

WideString ChangeFileExt(std::u16string_view path, std::u16string_view extension) {
  size_t dot = WideString::npos;
  for (size_t i = path.size(); i > 0; --i) {
    const char16_t c = path[i - 1];
    if (c == u'.') {
      dot = i - 1;
      break;
    }
    if (IsPathDelimiter(c) || c == u':') break;
  }
  WideString result(dot == WideString::npos ? path : path.substr(0, dot));
  result += extension;
  return result;
}

bool Tmetafile::Load(std::u16string_view path) {
  LastError.clear();
  const std::string zipPath = ToNativePath(path);
  const std::string txtPath = ToNativePath(ChangeFileExt(path, u".txt"));
  try {
    {
      ReadFile zip(zipPath);
      if (!zip.IsOpen()) {
        const std::string message = OpenFailure(zipPath);
        ::unlink(txtPath.c_str());  // a text file left from before goes all the same
        throw Error(message);
      }
      if (zip.Size() < kMinManifestBytes) {
        LastError = "manifest file \"" + zipPath + "\" is too short";
        return false;
      }
      unsigned char head[4] = {};
      const size_t got = zip.Read(head, sizeof head, zipPath);
      if (got < sizeof head) {
        LastError = "manifest file \"" + zipPath + "\" is too short";
        return false;
      }
      if (std::memcmp(head, kManifestHeader, sizeof head) != 0) {
        ::unlink(txtPath.c_str());
        throw Error("Error in zip file");
      }
    }
    RemoveOnExit removeText(txtPath);  // the decoded text goes on every way out
    if (!LoadText(zipPath, txtPath)) return false;
    return true;
  } catch (const std::exception& e) {
    LastError = e.what();
    return false;
  }
}

bool Tmetafile::LoadText(const std::string& zipPath, const std::string& txtPath) {
  TLzmaFrontEnd().RunCommand({"d", zipPath, txtPath});
  SelfUpdatePending = false;

  std::string bytes;
  {
    ReadFile txt(txtPath);
    if (!txt.IsOpen()) throw Error(OpenFailure(txtPath));
    if (txt.Size() > kMaxManifestTextBytes) {
      throw Error("manifest text \"" + txtPath + "\" is too large (" + std::to_string(txt.Size()) +
                  " bytes)");
    }
    bytes.resize(static_cast<size_t>(txt.Size()));
    bytes.resize(txt.Read(bytes.data(), bytes.size(), txtPath));
  }
  const std::vector<WideString> lines = SplitManifestLines(DecodeManifestText(bytes));
  bytes.clear();
  bytes.shrink_to_fit();
  ::unlink(zipPath.c_str());  // a failure to delete is ignored

  for (const WideString& line : lines) {
    tfile_descriptor descriptor;
    if (!descriptor.ParseLine(line)) throw Error(kBadLineMessage);
    if (Trim(descriptor.Path).empty()) continue;
    EnterLine(std::move(descriptor));
  }
  return true;
}

void Tmetafile::EnterLine(tfile_descriptor descriptor) {
  const uint32_t version = descriptor.Version;
  const uint32_t downloadSize = descriptor.DownloadSize;

  const std::string name = UpperAscii(Narrow(ExtractFileName(descriptor.Path)));
  const std::string launcher = UpperAscii(Narrow(LauncherExeName));
  if (name != launcher) {
    Entries.insert_or_assign(descriptor.Path, std::move(descriptor));
  } else {
    // The launcher's own line: its path is taken relative to the folder the launcher runs
    // from, not to the target folder.
    const WideString local = LauncherDirOverride.empty()
                                 ? descriptor.Path
                                 : LauncherDirOverride + u"\\" + descriptor.Path;
    const bool differs = ComputeFileFingerprint(local) != descriptor.Fingerprint;
    const bool suppressed = FirstArgument == "no_it" || FirstArgument == "no_me";
    SelfUpdatePending = differs && !suppressed;
    if (SelfUpdatePending) Entries.insert_or_assign(descriptor.Path, std::move(descriptor));
  }

  uint32_t latest = LatestVersion.load();
  while (version > latest && !LatestVersion.compare_exchange_weak(latest, version)) {
  }
  TotalDownloadSize += downloadSize;
}

}  // namespace rivu
