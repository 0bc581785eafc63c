#pragma once
// A download that can continue where it stopped. The body goes to a staged file beside its
// target (".LEAF.rivu-tmp-part"); as soon as the server's answer begins, the validator it gave
// (a strong ETag, else Last-Modified) is written beside it (".LEAF.rivu-tmp-part-validator").
// A download that ends unfinished — stopped, the connection lost, the process killed — leaves
// both, and the next attempt, in this pass or a later one, asks only for the rest, guarded by
// that validator (If-Range). A partial file without a validator, or kept longer than
// kKeepPartialDays, is an ordinary leftover and goes at the next pass's start; so does a
// validator without its partial file. A complete download keeps its validator too, until its
// file is in place. The partials of a file, whole and delta, go as soon as a
// pass finds the file up to date or puts it in place, whichever way it came. Both names carry the
// staged-file marker and a leading dot: they are never taken for game files.
#include <cstdint>
#include <string>

#include "update/install/install_tree.h"

namespace rivu {

inline constexpr char kPartialTag[] = "part";
// The partial download of a file's delta (".LEAF.rivu-tmp-delta-part"), kept the same way.
inline constexpr char kDeltaPartialTag[] = "delta-part";
// Every tag of a partial download that is kept for resuming.
inline constexpr const char* kResumableTags[] = {kPartialTag, kDeltaPartialTag};
inline constexpr char kValidatorSuffix[] = "-validator";
inline constexpr int kKeepPartialDays = 14;
// A download smaller than this is not worth continuing: it goes to memory, and a failed
// attempt starts it over (no partial file or validator is made beside its target).
inline constexpr uint64_t kResumableFromBytes = uint64_t{256} << 10;

class ResumableDownload {
 public:
  // The staged download of `relative` (of its delta with kDeltaPartialTag): the partial file
  // kept by an earlier attempt with its validator, or a new empty file. Throws UpdateError.
  ResumableDownload(const InstallTree& tree, const std::string& relative,
                    const char* tag = kPartialTag);
  // A download into memory, named `displayName` in messages; never kept: each attempt starts
  // over. A small file costs no file of its own to create, write, read back and close.
  explicit ResumableDownload(std::string displayName);
  // Unless released: the partial file stays for a later attempt when it holds bytes and its
  // validator is known, and goes otherwise.
  ~ResumableDownload();
  ResumableDownload(const ResumableDownload&) = delete;
  ResumableDownload& operator=(const ResumableDownload&) = delete;

  // The staged file's descriptor; -1 in memory.
  int Fd() const { return file_.Fd(); }
  const std::string& DisplayName() const { return inMemory_ ? memoryName_ : file_.DisplayName(); }
  bool InMemory() const { return inMemory_; }
  // The bytes of a download in memory, to append to.
  std::string& Memory() { return memory_; }
  // The bytes in the file now.
  uint64_t Bytes() const;
  // The validator of the kept bytes; "" when they cannot be continued.
  const std::string& Validator() const { return validator_; }

  // Records the validator of the answer now being written ("" removes it).
  void Remember(const std::string& validator);
  // Empties the file and forgets its validator: the next attempt starts from the beginning.
  void StartOver();
  // The download is complete. Its validator stays beside it until the file made from it is
  // in place (RemoveWhenInPlace): a pass stopped or killed before that leaves both, and the
  // next attempt finds the whole body kept and asks for nothing. Dropped unused, the returned
  // file stays on disk likewise (StagedFile::KeepIfDropped) when it has a validator;
  // DiscardDownload removes both. In memory, the file is empty and TakeMemory has the bytes.
  StagedFile Release();
  std::string TakeMemory() { return std::move(memory_); }

 private:
  void Forget();

  StagedFile file_;
  bool inMemory_ = false;
  std::string memory_;
  std::string memoryName_;
  std::string validator_;
  bool released_ = false;
};

// The complete download `download` and its validator go once `result`, the file made from it
// (or the download itself), is in place.
void RemoveWhenInPlace(const StagedFile& download, StagedFile& result);

// Removes the complete download `download` and its validator now: its bytes are damaged and
// are never to be used again.
void DiscardDownload(StagedFile& download);

// Whether the staged file `name` in `folderFd` is a partial download (or its validator) to
// keep for resuming.
bool KeepForResuming(int folderFd, const std::string& name);

// The bytes of `relative`'s partial download (of its delta with kDeltaPartialTag) that the
// next attempt continues rather than downloads again: those of a partial file kept for
// resuming (see KeepForResuming), 0 when there is none. Reads only.
uint64_t KeptPartialBytes(const InstallTree& tree, const std::string& relative,
                          const char* tag = kPartialTag);

// Removes the partial downloads of `relative` and of its delta, with their validators, when
// they are there.
void RemovePartialDownload(const InstallTree& tree, const std::string& relative);

}  // namespace rivu
