#pragma once
// Files that appear whole or not at all: written under a temporary name beside their final
// one, flushed to disk, then renamed into place.
#include <string>
#include <string_view>

namespace rivu::patch {

// A temporary name beside `finalPath`, unique to this process and `tag`, hidden (leading dot).
std::string TemporaryNameBeside(const std::string& finalPath, std::string_view tag);

// Flushes a finished file's data to disk. Throws rivu::Error.
void SyncFile(const std::string& path);
// Renames `from` over `to` and flushes the folder that holds `to`. Throws rivu::Error.
void RenameIntoPlace(const std::string& from, const std::string& to);
// Writes `content` to `path` (created or truncated) and flushes it. Throws rivu::Error.
void WriteWholeFile(const std::string& path, std::string_view content);
// The whole content of `path`. Throws rivu::Error.
std::string ReadWholeFile(const std::string& path);

}  // namespace rivu::patch
