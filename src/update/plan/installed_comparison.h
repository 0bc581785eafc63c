#pragma once
// Planning's first step: which entries of the manifest the installation already holds, and
// whether what the pass would bring fits on its file system. Reads the installation, never the
// network, and changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "manifest/file_descriptor.h"
#include "trust/signed_metadata.h"
#include "update/install/install_tree.h"
#include "update/job/update_thread_param.h"

namespace rivu {

// What planning found for one entry.
struct FilePlan {
  std::string relative;  // native relative path
  bool upToDate = false;
  bool isFolder = false;
  unsigned baseMode = 0644;  // the old file's permissions, for the new one
  std::string fingerprint;   // the installed file's, when it was worth reading
  uint64_t size = 0;         // the installed file's
  // A packed entry's installed file has its download, "NAME.zip", beside it (an older
  // launcher's leftover), seen as the file was looked at.
  bool oldDownloadBeside = false;
};

// Which entries are up to date: first what is there (cheap, so that the bytes to read are
// known before any is read), then the fingerprints of the files worth reading, compared on
// every core, the comparison's progress shown in `job` as it goes (check_progress.h). The
// fingerprint decides, whatever the manifest's size says; only a signed size binds (with
// `signature`), and then a file of another size needs no reading. With a signature and
// `verifyHashes`, a matching file must have its signed SHA-256 as installed too. Stops early
// (the plans left unfinished) when job.Cancelled is set.
std::vector<FilePlan> CompareInstalled(const InstallTree& tree,
                                       const std::vector<const tfile_descriptor*>& entries,
                                       TUpdateThreadParam& job,
                                       const trust::SignedMetadata* signature, bool verifyHashes);

// Before the first byte is written: the downloads of this pass and the largest file staged
// beside them must fit on the installation's file system, or this throws UpdateError
// kDiskFull, saying how much is needed. An estimate from the manifest's columns (the signed
// sizes with `signature`): what a file really takes is bounded by the disk itself as it is
// written. When anything is to be downloaded, the space needed
// and the space free are left in job.SpaceNeeded and job.SpaceFree.
void CheckFreeSpace(const InstallTree& tree, const std::vector<const tfile_descriptor*>& entries,
                    const std::vector<FilePlan>& plans, const trust::SignedMetadata* signature,
                    TUpdateThreadParam& job);

}  // namespace rivu
