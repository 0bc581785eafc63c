#pragma once
// The REGEDIT4 text form of the settings store, parsed into and formatted from a small model.
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Quelm\Tessary II]
//   "path"="/home/ann/Games/TessaryII"
//   "version"=dword:00000009
//
// Strings escape "\" and the double quote with a backslash; a DWORD is written as 8 hex
// digits; any other type is kept as hex(N):bytes (REG_BINARY as hex:bytes), so a value of a
// foreign type survives a rewrite unchanged. "@" names a key's default value. Key paths keep
// their root ("HKEY_CURRENT_USER\..."); key paths and value names compare case-insensitively
// (ASCII letters), as the Windows registry compares them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivu {

inline constexpr uint32_t kRegString = 1;  // REG_SZ
inline constexpr uint32_t kRegBinary = 3;  // REG_BINARY
inline constexpr uint32_t kRegDword = 4;   // REG_DWORD

struct RegValue {
  std::string name;  // "" is the default value ("@")
  uint32_t type = kRegString;
  // REG_SZ: the text (UTF-8, without a terminating NUL); REG_DWORD: 4 bytes, little-endian;
  // other types: the raw bytes.
  std::string data;
};

struct RegKey {
  std::string path;  // full path with its root, e.g. "HKEY_CURRENT_USER\Software\Quelm"
  std::vector<RegValue> values;

  const RegValue* Find(std::string_view name) const;
  // Sets (or replaces, keeping the stored name's position) the value `value.name`.
  void Set(RegValue value);
};

struct RegHive {
  std::vector<RegKey> keys;  // in file order

  const RegKey* Find(std::string_view path) const;
  RegKey* Find(std::string_view path);
  // The key `path`, appended when missing.
  RegKey& Obtain(std::string_view path);
  // True when `path` is a key or the parent of one (parents exist implicitly).
  bool KeyExists(std::string_view path) const;
};

// ASCII case-insensitive equality, as the registry compares names.
bool RegNamesEqual(std::string_view a, std::string_view b);

// The model of a REGEDIT4 text. An empty (or blank) text is an empty hive. Returns nullopt
// and a reason in *error when the text is not a REGEDIT4 file this store can read.
std::optional<RegHive> ParseRegText(std::string_view text, std::string* error = nullptr);
// The REGEDIT4 text of a hive ("\n" line ends).
std::string FormatRegText(const RegHive& hive);

}  // namespace rivu
