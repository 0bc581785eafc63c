#pragma once
// What the install page says beside its fixed sentence once the server has answered: how much a
// new installation downloads, and how much space is free where it goes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "update/update.h"

namespace rivu {

// Asks the server, on a thread of its own, what a pass for `request` would download: the pass
// runs as a check (UpdateRequest::checkOnly), which reads the manifest and plans, and neither
// makes, locks nor writes anything. One check per object.
class DownloadSizeCheck {
 public:
  // The bytes to download, or nothing when the check failed; called once, on the check's
  // thread.
  using Done = std::function<void(std::optional<uint64_t>)>;

  DownloadSizeCheck() = default;
  DownloadSizeCheck(const DownloadSizeCheck&) = delete;
  DownloadSizeCheck& operator=(const DownloadSizeCheck&) = delete;
  // Stops a check still running and waits for it (its Done is then not called).
  ~DownloadSizeCheck();

  void Start(UpdateRequest request, Done done);

 private:
  TUpdateThreadParam job_;
  std::thread worker_;
};

// The space free for an unprivileged user on the file system that holds `folder`, or the
// nearest folder above it that exists; nothing when none can be asked.
std::optional<uint64_t> FreeSpaceFor(const std::string& folder);

}  // namespace rivu
