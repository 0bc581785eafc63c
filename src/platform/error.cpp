/*
 * Builds the text for failed system calls and the two ErrnoError constructors, which keep the path
 * and errno beside that text.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace rivu {

std::string ErrnoMessage(const std::string& what, const std::string& path,
                         const std::string& reason) {
  // Without a path the quotes are dropped: ("open", "", "No such file") gives "open: No such
  // file".
  if (path.empty()) return what + ": " + reason;
  return what + " \"" + path + "\": " + reason;
}

std::string ErrnoMessage(const std::string& what, const std::string& path, int error) {
  return ErrnoMessage(what, path, std::string(std::strerror(error)));
}

std::string BeneathReason(int error) {
  if (error == ELOOP) return "a symbolic link is in the way (links are never followed)";
  if (error == ENOTDIR) return "a file stands where a folder should be";
  return std::strerror(error);
}

ErrnoError::ErrnoError(const std::string& what, const std::string& path, int error)
    : Error(ErrnoMessage(what, path, error)), path_(path), errno_(error) {}

// A reason of its own changes only the message; Path() and Errno() stay the call's own.
ErrnoError::ErrnoError(const std::string& what, const std::string& path, int error,
                       const std::string& reason)
    : Error(ErrnoMessage(what, path, reason)), path_(path), errno_(error) {}

}  // namespace rivu
