#pragma once
// The project's error types. The file layer, the LZMA front-end and the update engine's steps
// raise them with English reasons, which end in the log and on standard error. The few reasons
// a pass gives in the player's words are written once (update/job/pass_texts.h), and the
// window's and the tools' texts follow a failure's kind (app/failure_text.cpp), not these
// messages. The update pass catches every one of them at its top.
#include <stdexcept>
#include <string>

namespace rivu {

// An exception that carries a message.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// The text of a system call's failure: `what "path": reason`, or `what: reason` without a
// path, the reason being the system's text for `error`. Every message about a failed system
// call is built here, whether it is thrown (ErrnoError) or returned as a result's reason.
std::string ErrnoMessage(const std::string& what, const std::string& path, int error);
std::string ErrnoMessage(const std::string& what, const std::string& path,
                         const std::string& reason);

// The reason for `error` met while walking below a folder without following links
// (platform/beneath.h): its own words for a link in the way (ELOOP) and for a file where a
// folder should be (ENOTDIR), the system's text otherwise.
std::string BeneathReason(int error);

// A system call that failed: what was being done, on which path, and its errno, with the
// message of ErrnoMessage. The update engine turns it into an UpdateError whose kind follows
// the errno (a full disk is said as such).
class ErrnoError : public Error {
 public:
  ErrnoError(const std::string& what, const std::string& path, int error);
  // With the reason in other words than the system's text (BeneathReason).
  ErrnoError(const std::string& what, const std::string& path, int error,
             const std::string& reason);

  const std::string& Path() const { return path_; }
  int Errno() const { return errno_; }

 private:
  std::string path_;
  int errno_;
};

}  // namespace rivu
