#include "update/update_pass.h"

#include <algorithm>
#include <future>
#include <optional>

#include "manifest/manifest.h"
#include "platform/launcher_log.h"
#include "platform/native_path.h"
#include "update/base/file_helpers.h"
#include "update/base/update_error.h"
#include "update/file_sync.h"
#include "update/install/install_tree.h"
#include "update/install/installation_lock.h"
#include "update/job/job_download.h"
#include "update/job/pass_texts.h"
#include "update/job/server_list.h"
#include "update/job/signed_update.h"
#include "update/pipeline/file_fetch.h"
#include "update/plan/version_filter.h"
#include "update/selfupdate/launcher_line.h"
#include "update/transport/transport.h"

namespace rivu {
namespace {

// A normal pass that finds the server's consistent set older than what is installed (a cache
// or a mirror that has not taken the newer release yet) has no update yet: success, nothing
// changed, the installed version kept. Every version the manifest can carry (32 bits, unsigned)
// is a version: a publisher may jump from 7 to a date such as 20261213, and the next pass goes
// on from there. A full check installs what the server offers (unless a newer signed version
// was accepted: SignedVersionIsBehind refuses that rollback).
UpdateOutcome NoUpdateYet(const UpdateRequest& request, uint32_t offered) {
  if (!request.checkOnly) {
    AppendToLauncherLog("the server still offers version " + std::to_string(offered) +
                        ", older than the installed version " +
                        std::to_string(request.installedVersion) +
                        ": no update yet, nothing was changed");
  }
  UpdateOutcome outcome;
  outcome.success = true;
  outcome.kind = FailureKind::kNone;
  outcome.version = request.installedVersion;
  return outcome;
}

// The signature (with a trusted key) and the manifest, from the first server that delivers
// them. Both are asked for at once, so that the pass waits for one round trip rather than two;
// the signature is judged first, and the manifest, kept in memory, is read only once the
// signature is valid: nothing reaches the disk before it has been checked. A server that
// cannot be reached or fails makes the next one the preferred server.
void FetchMetadata(Transport& transport, const ServerList& servers, const UpdateRequest& request,
                   TUpdateThreadParam& job, std::optional<trust::SignedMetadata>& signature,
                   MemorySink& manifestBytes) {
  const bool signedPass = !request.trustedKeys.empty() || !request.trustedKeysError.empty();
  for (size_t tried = 0;; ++tried) {
    const size_t i = servers.Preferred();
    const ServerEndpoint& server = servers.At(i);
    const DownloadRoute route = servers.RouteTo(i);
    const bool last = tried + 1 >= servers.Size();
    std::future<trust::SignedMetadata> signedMetadata;
    if (signedPass) {
      signedMetadata = std::async(std::launch::async, [&] {
        return FetchSignedMetadata(transport, server.Base(), request, job, route);
      });
    }
    manifestBytes.Rewind();
    DownloadOptions options = JobDownloadOptions(job);
    options.route = route;
    const DownloadResult fetched =
        transport.Download(server.Url(kManifestFileName), manifestBytes, options);
    try {
      if (signedPass) signature = signedMetadata.get();
    } catch (const UpdateError& e) {
      if (last || !RetryableFailure(e.Kind())) throw;
      servers.Failed(i);
      continue;
    }
    if (fetched.kind == FailureKind::kCancelled) {
      throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
    }
    if (fetched.ok) return;
    if (last || !RetryableFailure(fetched.kind)) {
      throw UpdateError(fetched.kind,
                        kManifestNotFetchedText + server.Describe() + " (" + fetched.reason + ")");
    }
    servers.Failed(i);
  }
}

// `syncStarted` turns true once files may be put in place.
UpdateOutcome RunSteps(const UpdateRequest& request, TUpdateThreadParam& job, bool& syncStarted) {
  if (job.Cancelled) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);
  const bool fullCheck = request.fullCheck || request.installedVersion == 0;
  const std::string installDir = Narrow(request.installDir);

  // A first installation names a folder that may not exist yet. A check only reads: it makes
  // no folder, cleans nothing up and takes no lock, so that a real pass beside it is never
  // refused (each file it fingerprints is renamed into place whole, old or new).
  if (!request.checkOnly) EnsurePathDirectories(request.installDir + u"\\");
  InstallTree tree = request.checkOnly
                         ? InstallTree::OpenIfPresent(installDir, request.installCalls)
                         : InstallTree(installDir, request.installCalls);
  std::optional<InstallationLock> lock;
  if (!request.checkOnly) {
    lock.emplace(tree);
    tree.RemoveLeftovers();
  }

  const ServerList servers(request);
  // An address that cannot be read is a setting to correct, not a server to look for.
  if (!servers.PatchServerUnreadable().empty())
    throw UpdateError(FailureKind::kOther, std::string(kBadServerAddressText) + " (" +
                                               servers.PatchServerUnreadable() + ")");
  for (const std::string& why : servers.MirrorsUnreadable())
    if (!request.checkOnly) AppendToLauncherLog("mirror skipped: " + why);
  if (servers.Empty()) throw UpdateError(FailureKind::kServerUnreachable, kNoServerText);
  Transport transport(request.transport);
  std::optional<trust::SignedMetadata> signature;
  MemorySink manifestBytes(kMaxPackedManifestBytes);
  FetchMetadata(transport, servers, request, job, signature, manifestBytes);
  if (signature && SignedVersionIsBehind(*signature, request, fullCheck))
    return NoUpdateYet(request, signature->version);
  if (signature) {
    // A cache may hold one publish's update.sig beside another's manifest: the pass takes the
    // manifest of the signed version instead of mixing the two.
    const size_t server = servers.Preferred();
    TakeSignedVersionsManifest(transport, servers.At(server).Base(), servers.RouteTo(server), job,
                               *signature, manifestBytes.Bytes());
  }

  Tmetafile manifest;
  if (!manifest.LoadPacked(manifestBytes.Bytes(), request.launcherName)) {
    throw UpdateError(FailureKind::kBadData, kManifestUnreadableText + installDir + "/" +
                                                 Narrow(kManifestFileName) + " (" +
                                                 manifest.LastError + ")");
  }
  if (signature) CheckSignedManifest(*signature, manifestBytes.Bytes(), manifest);
  manifestBytes.Bytes().clear();
  if (!fullCheck && manifest.LatestVersion < request.installedVersion)
    return NoUpdateYet(request, manifest.LatestVersion);

  const std::optional<WideString> selfUpdateKey = PlaceLauncherLines(manifest, request);
  if (!fullCheck)
    FilterByVersion(manifest, request.installedVersion, request.selfUpdate, &tree, selfUpdateKey);
  size_t plannedFiles = 0;
  syncStarted = !request.checkOnly;
  try {
    plannedFiles = SyncFiles(transport, servers, request, tree, manifest, selfUpdateKey, job,
                             signature ? &*signature : nullptr);
  } catch (const UpdateError& e) {
    if (e.Kind() == FailureKind::kCancelled || job.Cancelled) {
      const WideString file = job.GetCurrentFile();
      throw UpdateError(FailureKind::kCancelled,
                        kPassStoppedText + (file.empty() ? "" : " (" + ToNativePath(file) + ")"));
    }
    throw UpdateError(e.Kind(), kFilesNotUpdatedText + installDir + " (" + e.what() + ")");
  }
  // A walk stopped between two entries has not brought the folder up to date: reporting it as
  // a success would record the new version over files that were never compared.
  if (job.Cancelled) throw UpdateError(FailureKind::kCancelled, kPassStoppedText);

  UpdateOutcome outcome;
  outcome.success = true;
  outcome.kind = FailureKind::kNone;
  outcome.version = fullCheck ? manifest.LatestVersion
                              : std::max(request.installedVersion, manifest.LatestVersion);
  outcome.signedVersion = signature.has_value();
  outcome.updateAvailable = request.checkOnly && plannedFiles > 0;
  return outcome;
}

UpdateOutcome Failure(FailureKind kind, std::string reason) {
  UpdateOutcome outcome;
  outcome.kind = kind;
  outcome.reason = std::move(reason);
  return outcome;
}

}  // namespace

UpdateOutcome RunUpdatePass(const UpdateRequest& request, TUpdateThreadParam& job) {
  // Cancelled is left as it is: whoever starts the pass clears it before the thread starts,
  // so that a stop asked for in between is not lost.
  job.FilePercent = 0;
  job.TotalPercent = 0;
  job.BytesToDownload = 0;
  job.BytesReceived = 0;
  job.SetCurrentFile({});

  UpdateOutcome outcome;
  bool syncStarted = false;
  try {
    outcome = RunSteps(request, job, syncStarted);
  } catch (const UpdateError& e) {
    outcome = Failure(e.Kind(), e.what());
  } catch (const std::exception& e) {
    outcome = Failure(FailureKind::kOther, e.what());
  } catch (...) {
    outcome = Failure(FailureKind::kOther, "unknown error");
  }
  if (outcome.success && job.OnFinished) {
    try {
      job.OnFinished(outcome);
    } catch (const std::exception& e) {
      // The success could not be taken in (the version not recorded): report a failure.
      outcome = Failure(FailureKind::kLocalFile, e.what());
    } catch (...) {
      outcome = Failure(FailureKind::kLocalFile, "the update could not be recorded");
    }
  }
  if (!outcome.success) outcome.installationChanged = syncStarted;
  if (!outcome.success) {
    if (job.OnFinished) {
      try {
        job.OnFinished(outcome);
      } catch (...) {  // the report itself failing changes nothing more
      }
    }
    if (!request.checkOnly) AppendToLauncherLog(outcome.reason);  // a check writes nothing
  }
  job.Running = false;
  return outcome;
}

}  // namespace rivu
