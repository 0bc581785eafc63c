#pragma once
// The per-user settings store, in the spirit of a registry class rooted at HKEY_CURRENT_USER.
//
// The hive is one REGEDIT4 text file, by default ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/user.reg.
// Every read sees the file as it is now; every write persists at once, atomically, under an
// exclusive lock, so two processes never lose each other's writes. A file that cannot be
// parsed is renamed aside (user.reg.corrupt-<time>) and the store starts empty.
#include <cstdint>
#include <string>

#include "platform/text.h"

namespace rivu {

// ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/user.reg
std::string DefaultUserRegPath();

class TRegistry {
 public:
  // The store kept in `filePath` (DefaultUserRegPath() when empty).
  explicit TRegistry(std::string filePath = {});
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key below HKEY_CURRENT_USER, e.g. "\Software\Quelm\Tessary II"; with canCreate a
  // missing key is created (and written). Returns false when the key is missing and not
  // created.
  bool OpenKey(std::u16string_view keyPath, bool canCreate);
  void CloseKey();
  bool HasOpenKey() const { return !currentKey_.empty(); }

  // Absent value: empty string. A value of another type: throws Error.
  WideString ReadString(std::u16string_view name) const;
  // Absent value or another type: throws Error.
  int32_t ReadInteger(std::u16string_view name) const;
  // Throw Error when no key is open or the file cannot be written.
  void WriteString(std::u16string_view name, std::u16string_view value);
  void WriteInteger(std::u16string_view name, int32_t value);
  bool ValueExists(std::u16string_view name) const;

  const std::string& FilePath() const { return filePath_; }

 private:
  std::string filePath_;
  WideString currentKey_;  // without the root, e.g. "Software\Quelm\Tessary II"
};

}  // namespace rivu
