#pragma once
// Removes a file when the scope ends, on every way out (temporary files, decoded copies).
#include <unistd.h>

#include <string>

namespace rivu {

class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string nativePath) : path_(std::move(nativePath)) {}
  ~RemoveOnExit() { ::unlink(path_.c_str()); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace rivu
