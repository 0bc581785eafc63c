#include "update/update_pass.h"

#include "manifest/file_sync.h"
#include "manifest/manifest.h"
#include "platform/error.h"
#include "platform/name_lookup.h"
#include "platform/registry.h"
#include "update/download_file.h"
#include "update/globals.h"
#include "update/launcher_log.h"

namespace rivu {
namespace {

// "version" through the settings accessor; 0 when it cannot be read for any reason.
uint32_t ReadInstalledVersion() {
  try {
    if (Settings) return static_cast<uint32_t>(Settings->ReadInteger(u"version"));
  } catch (const std::exception&) {
  }
  return 0;
}

// The steps that may fail; `detail` receives what the message itself does not say.
void RunSteps(TUpdateThreadParam& job, std::string& detail) {
  job.Cancelled = false;
  job.FilePercent = 0;
  job.TotalPercent = 0;
  job.SetCurrentFile({});
  std::vector<WideString> servers;
  Tmetafile manifest;

  InstalledVersion = ReadInstalledVersion();
  LatestVersion = InstalledVersion.load();
  if (!job.FullCheck && InstalledVersion == 0) job.FullCheck = true;

  if (!ResolveUpdateServers(servers))
    throw Error("Ошибка определения ip адреса сервера обновлений");

  WideString manifestPath = job.TargetDir + u"\\" + kManifestFileName;
  const WideString* server = nullptr;
  for (const auto& s : servers) {
    if (DownloadFile(u"http://" + s + u"/" + job.ServerPath + u"/" + kManifestFileName,
                     manifestPath, nullptr, 0, 0.0)) {
      server = &s;
      break;
    }
  }
  // A manifest left from an earlier pass is loaded (and consumed) even when none came now.
  if (!manifest.Load(manifestPath)) {
    detail = manifest.LastError;
    throw Error("Не удалось открыть файл " + Narrow(manifestPath));
  }
  if (!server)
    throw Error("Не удалось скачать список обновлений с сервера " + Narrow(servers.front()));

  if (!SyncFiles(u"http://" + *server + u"/" + job.ServerPath, job.TargetDir, manifest, job)) {
    detail = Narrow(job.GetCurrentFile());
    throw Error("Ошибка при скачивании обновления " + Narrow(job.TargetDir));
  }
  // A walk stopped between two entries has not brought the folder up to date: reporting it as
  // a success would record the new version over files that were never compared.
  if (job.Cancelled) throw Error("Обновление прервано");
  if (job.OnFinished) job.OnFinished(true);
}

}  // namespace

bool ResolveHostAddress(const std::string& host, std::string& address) {
  std::string found = LookupIPv4(host);
  if (found.empty()) return false;
  address = found;
  return true;
}

bool ResolveUpdateServers(std::vector<WideString>& servers) {
  servers.clear();
  std::string host = Narrow(PatchHost);
  std::string address;
  ResolveHostAddress(host, address);
  if (address.empty()) address = host;
  if (!address.empty()) servers.push_back(Widen(address));
  return !servers.empty();
}

std::string RunUpdatePass(TUpdateThreadParam* job) {
  if (!job) return {};
  std::string reason, detail;
  try {
    RunSteps(*job, detail);
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown error";
  }
  if (!reason.empty()) {
    if (job->OnFinished) {
      try {
        job->OnFinished(false);
      } catch (...) {  // the report itself failing changes nothing more
      }
    }
    if (!detail.empty()) reason += " (" + detail + ")";
    AppendToLauncherLog(reason);
  }
  job->Running = false;
  return reason;
}

}  // namespace rivu
