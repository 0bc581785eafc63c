#pragma once
// The file helpers every part of the launcher shares: reading a whole file with a size cap,
// replacing a file atomically, flushing, and the one meaning of "a file exists".
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivu {

// True when `nativePath` names a regular file itself (a symbolic link, a folder, a FIFO, a
// device or a socket is not one; links are not followed).
bool RegularFileExists(const std::string& nativePath);

// The whole content of the regular file `nativePath`, with the file's status in `status` when
// given; nullopt when nothing is there. Throws rivu::Error naming the path when it is not a
// regular file ("not a regular file"), is larger than `maxBytes` ("too large"), or cannot be
// opened or read (ErrnoError). The one reader of a whole file into memory.
std::optional<std::string> ReadWholeFile(const std::string& nativePath, uint64_t maxBytes,
                                         struct stat* status = nullptr);

// A temporary name beside `finalPath`, unique to this process and `tag`, hidden (leading dot,
// ".rivu-tmp-" in it, so that a later run recognises and removes what a killed run left).
std::string TemporaryNameBeside(const std::string& finalPath, std::string_view tag);
inline constexpr char kTemporaryMarker[] = ".rivu-tmp-";
// Whether `name` is such a temporary name (a staged or partial file, never a game file).
inline bool IsTemporaryName(std::string_view name) {
  return name.starts_with('.') && name.find(kTemporaryMarker) != std::string_view::npos;
}

// Flushes a file's data, or a folder's entries, to disk. Throws rivu::Error.
void SyncFile(const std::string& nativePath);
void SyncFolder(const std::string& nativeFolder);
// The folder part of a native path ("." for a bare name).
std::string FolderOfPath(const std::string& nativePath);

// Renames `from` over `to` and flushes the folder that holds `to`. Throws rivu::Error.
void RenameIntoPlace(const std::string& from, const std::string& to);

// Writes `content` to a temporary file beside `nativePath` (mode `mode`), flushes it, renames
// it over `nativePath` and flushes the folder: readers see the old content or the new, never
// a part. The temporary file is removed on every failure. Throws rivu::Error.
void ReplaceFileAtomically(const std::string& nativePath, std::string_view content,
                           unsigned mode = 0644);

// Writes `content` to `nativePath` (created or truncated) and flushes it. Throws rivu::Error.
void WriteWholeFile(const std::string& nativePath, std::string_view content, unsigned mode = 0644);

}  // namespace rivu
