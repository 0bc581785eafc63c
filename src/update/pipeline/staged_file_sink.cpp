/*
 * Writes decoded bytes at rising offsets of a staged file, refusing any past the cap and folding
 * each written chunk into the running fingerprint.
 */
#include "update/pipeline/staged_file_sink.h"

#include <cstring>
#include <string>

#include "platform/error.h"

namespace rivu {

size_t StagedFileSink::Read(void*, size_t) {
  throw Error("Cannot read file \"" + file_.DisplayName() + "\". it is being written");
}

size_t StagedFileSink::Write(const void* buffer, size_t count) {
  // Compared against the room left, so written_ + count cannot overflow; written_ never passes
  // max_.
  if (count > max_ - written_) {
    throw Error("decoded data too large (more than " + std::to_string(max_) + " bytes)");
  }
  if (const int error = file_.WriteAt(buffer, count, written_); error != 0) {
    writeError_ = error;
    throw Error("Cannot write file \"" + file_.DisplayName() + "\". " + std::strerror(error));
  }
  fold_.Add(static_cast<const unsigned char*>(buffer), count);
  written_ += count;
  return count;
}

}  // namespace rivu
