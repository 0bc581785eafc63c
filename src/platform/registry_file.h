#pragma once
// Loading and saving the settings store's file: the locking, atomic replacement and
// corrupt-file handling behind TRegistry.
#include <functional>
#include <string>

#include "platform/registry_text.h"

namespace rivu {

// The hive in `path` as it is now; a missing file is an empty hive. A file that cannot be
// parsed is set aside (under the lock, after a second look) and reads as an empty hive.
RegHive LoadRegFile(const std::string& path);

// Under an exclusive flock on path + ".lock": loads the hive, lets `change` modify it and
// replaces the file atomically (temporary file, fsync, rename, fsync of the folder). Creates
// the folder when missing. Throws Error, naming the file and the reason, when it cannot.
void UpdateRegFile(const std::string& path, const std::function<void(RegHive&)>& change);

}  // namespace rivu
