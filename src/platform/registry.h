#pragma once
// The per-user settings store, in the spirit of a registry class rooted at HKEY_CURRENT_USER.
//
// The hive is one REGEDIT4 text file (see registry_text.h), by default
// ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/user.reg. Every read parses the file as it is now;
// every write persists at once: under an exclusive flock on "<file>.lock" it re-reads the
// file, changes the one value, writes "<file>.tmp", fsyncs it and renames it over the file, so
// two processes never lose each other's writes and a crash never leaves half a file. A file
// that cannot be parsed is never overwritten: it is renamed aside to
// "<file>.corrupt-<YYYYmmdd-HHMMSS>", the reason goes to stderr, and the store starts empty.
//
// Strings are UTF-8 (the system code page). Key paths and value names compare
// case-insensitively (ASCII letters), as Windows compares them.
//
// One accessor may be used from two threads (the window and the update worker): the open key
// is guarded by a mutex.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text.h"

namespace rivu {

struct RegHive;

// ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/user.reg
std::string DefaultUserRegPath();

class TRegistry {
 public:
  // The store kept in `filePath` (DefaultUserRegPath() when empty).
  explicit TRegistry(std::string filePath = {});
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key below HKEY_CURRENT_USER. A path starting with "\" (e.g.
  // "\Software\Quelm\Tessary II") is taken from the root; any other path is relative to the
  // key already open (from the root when none is). With canCreate a missing key is created
  // and written at once. Returns false when the key is missing and not to be created, when
  // the path has an empty part ("a\\b"), or when creating it fails (the reason goes to stderr).
  bool OpenKey(std::u16string_view keyPath, bool canCreate);
  void CloseKey();

  // Absent value or no key open: empty string. A value of another type: throws Error.
  WideString ReadString(std::u16string_view name) const;
  // Absent value, another type or no key open: throws Error.
  int32_t ReadInteger(std::u16string_view name) const;
  // Throw Error when no key is open or the file cannot be written.
  void WriteString(std::u16string_view name, std::u16string_view value);
  void WriteInteger(std::u16string_view name, int32_t value);
  bool ValueExists(std::u16string_view name) const;
  // Writes the integer `name` only when the string value `ifName` is exactly `ifValue`, both
  // under one lock of the file, so that another process cannot change `ifName` in between.
  // True when it wrote. Throws Error like the writes above.
  bool WriteIntegerIfString(std::u16string_view name, int32_t value, std::u16string_view ifName,
                            std::u16string_view ifValue);

  const std::string& FilePath() const { return filePath_; }

 private:
  std::optional<std::string> OpenKeyPath() const;
  void WriteValue(std::u16string_view name, uint32_t type, std::string data);

  std::string filePath_;
  mutable std::mutex mutex_;
  // Full path of the open key with its root, e.g. "HKEY_CURRENT_USER\Software\Quelm".
  std::optional<std::string> currentKey_;
};

}  // namespace rivu
