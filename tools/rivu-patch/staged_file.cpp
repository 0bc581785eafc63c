/*
 * Keeps one temporary file beside its final path. Write marks the file written before writing, so
 * a failed write is still removed. Switch renames it into place, and Discard or the destructor
 * removes it otherwise.
 */
#include "staged_file.h"

#include <unistd.h>

#include <utility>

#include "platform/whole_file.h"

namespace rivu::patch {

StagedFile::StagedFile(std::string finalPath)
    : finalPath_(std::move(finalPath)), temporaryPath_(TemporaryNameBeside(finalPath_, "new")) {}

StagedFile::~StagedFile() {
  Discard();
}

void StagedFile::Discard() {
  if (written_) ::unlink(temporaryPath_.c_str());
  written_ = false;
}

void StagedFile::Write(std::string_view content) {
  written_ = true;  // from here on the temporary file may exist
  WriteWholeFile(temporaryPath_, content);
}

void StagedFile::Switch() {
  RenameIntoPlace(temporaryPath_, finalPath_);
  written_ = false;
}

}  // namespace rivu::patch
