#include "manifest/file_sync.h"

#include <stdio.h>
#include <unistd.h>

#include <iterator>
#include <vector>

#include "codec/lzma_front_end.h"
#include "manifest/fingerprint.h"
#include "platform/native_path.h"
#include "platform/program_path.h"
#include "update/download_file.h"
#include "update/file_helpers.h"
#include "update/globals.h"
#include "update/run_and_wait.h"
#include "update/self_update_script.h"

namespace rivu {
namespace {

bool FileExists(const WideString& composed) {
  return access(ToNativePath(composed).c_str(), F_OK) == 0;
}

// False when the file exists and cannot be removed.
bool RemoveIfPresent(const WideString& composed) {
  std::string native = ToNativePath(composed);
  return ::unlink(native.c_str()) == 0 || access(native.c_str(), F_OK) != 0;
}

// A file the pass has just put in place must be exactly what the manifest describes; a wrong
// one (an error page served as a file, a damaged download) fails the pass, so that the
// version is not recorded and the next pass fetches it again.
bool HasFingerprint(const WideString& composed, const std::string& fingerprint) {
  return ComputeFileFingerprint(composed) == fingerprint;
}

class Synchroniser {
 public:
  Synchroniser(std::u16string_view baseUrl, std::u16string_view targetDir, Tmetafile& manifest,
               TUpdateThreadParam& job)
      : baseUrl_(baseUrl), targetDir_(targetDir), manifest_(manifest), job_(job) {
    // A stop request also ends a decode in progress (a file may expand to gigabytes).
    decoder_.StopRequest = &job_.Cancelled;
  }

  bool Run() {
    if (!job_.FullCheck) FilterByVersion(manifest_);
    for (const auto& [key, entry] : manifest_.Entries) {
      if (job_.Cancelled) break;
      job_.SetCurrentFile(entry.Path);
      job_.FilePercent = 0;
      WideString local = targetDir_ + u"\\" + entry.Path;
      if (!SelfUpdatePending && HasFingerprint(local, entry.Fingerprint)) {
        // A pass ended between decoding this file and deleting its download leaves the
        // ".zip" behind; it is the pass's own temporary file, so it goes now.
        if (entry.Packed == 1) RemoveIfPresent(local + u".zip");
        double total = manifest_.TotalDownloadSize < 1.0 ? 1.0 : manifest_.TotalDownloadSize;
        TUpdateThreadParam::AddPercent(job_.TotalPercent,
                                       static_cast<double>(entry.DownloadSize) * 100.0 / total);
        job_.FilePercent = 100;
        continue;
      }
      bool ok = SelfUpdatePending ? ReplaceLauncher(entry) : ReplaceFile(entry, local);
      if (!ok) return false;
    }
    job_.SetCurrentFile({});
    job_.FilePercent = 0;
    job_.TotalPercent = 100;
    return true;
  }

 private:
  static WideString Suffix(const tfile_descriptor& e) { return e.Packed == 1 ? u".zip" : u""; }

  bool Fetch(const WideString& url, const WideString& file, const tfile_descriptor& e) {
    return DownloadFile(url, file, &job_, e.DownloadSize, manifest_.TotalDownloadSize);
  }

  void Decode(const WideString& packed, const WideString& plain) {
    args_ = {"d", ToNativePath(packed), ToNativePath(plain)};
    decoder_.RunCommand(args_);
  }

  bool ReplaceFile(const tfile_descriptor& e, const WideString& local) {
    WideString suffix = Suffix(e);
    if (!Fetch(baseUrl_ + u"/" + e.Path + suffix, local + suffix, e)) return false;
    if (e.Packed == 1) {
      Decode(local + u".zip", local);
      if (!RemoveIfPresent(local + u".zip")) return false;
      if (!FileExists(local)) return false;
    }
    if (!HasFingerprint(local, e.Fingerprint)) return false;
    MarkExecutableIfProgram(local);
    return true;
  }

  // The fingerprint the manifest gives the launcher, "" when it lists none.
  std::string LauncherFingerprint() const {
    for (const auto& [key, entry] : manifest_.Entries)
      if (LowerAscii(ExtractFileName(entry.Path)) == LowerAscii(ExtractFileName(LauncherExeName)))
        return entry.Fingerprint;
    return {};
  }

  bool ReplaceLauncher(const tfile_descriptor& e) {
    job_.SetCurrentFile(LauncherExeName);
    WideString launcher = InstallDir + u"\\" + ExtractFileName(LauncherExeName);
    WideString suffix = Suffix(e);
    if (!Fetch(baseUrl_ + u"/" + LauncherExeName + suffix, launcher + suffix, e)) return false;
    if (e.Packed != 1) return true;

    WideString running = Widen(RunningProgramPath());
    WideString old = InstallDir + u"\\" + ExtractFileName(running) + u".old";
    if (!RemoveIfPresent(old)) return false;
    if (::rename(ToNativePath(running).c_str(), ToNativePath(old).c_str()) != 0) return false;
    Decode(launcher + u".zip", launcher);
    // A new launcher that is not the one the manifest describes is never started: the old one
    // goes back in place and the pass fails.
    std::string expected = LauncherFingerprint();
    if (!expected.empty() && !HasFingerprint(launcher, expected)) {
      RemoveIfPresent(launcher);
      ::rename(ToNativePath(old).c_str(), ToNativePath(running).c_str());
      return false;
    }
    MarkExecutableIfProgram(launcher);
    WriteSelfUpdateScript();
    RemoveIfPresent(launcher + u".zip");
    RunAndWait(u"\"" + InstallDir + u"\\selfupdate.cmd\"", u"./");

    // Still running: the script did not start or did not end this process.
    if (!RemoveIfPresent(LauncherExeName + u".zip")) return false;
    return FileExists(LauncherExeName);
  }

  WideString baseUrl_;
  WideString targetDir_;
  Tmetafile& manifest_;
  TUpdateThreadParam& job_;
  TLzmaFrontEnd decoder_;
  std::vector<std::string> args_;
};

}  // namespace

void FilterByVersion(Tmetafile& manifest) {
  bool noIt = FirstArgument == "no_it";
  uint32_t installed = InstalledVersion;
  std::erase_if(manifest.Entries, [&](const auto& item) {
    uint32_t v = item.second.Version;
    return noIt || !(v == 0 || v > installed);
  });
}

bool SyncFiles(std::u16string_view baseUrl, std::u16string_view targetDir, Tmetafile& manifest,
               TUpdateThreadParam& job) {
  return Synchroniser(baseUrl, targetDir, manifest, job).Run();
}

}  // namespace rivu
