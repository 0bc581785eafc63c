/*
 * Implements the per-user settings store on the REGEDIT4 file helpers. A TRegistry keeps its file
 * path and the full path of one open key. OpenKey sets that key, and each value call then
 * addresses the key through a copy taken under the mutex. Reads parse the file afresh without
 * holding the mutex, and writes go through UpdateRegFile. With no key open, ReadString gives an
 * empty string, ValueExists gives false, and ReadInteger and every write throw.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "platform/launcher_log.h"
#include "platform/registry_file.h"
#include "platform/registry_text.h"

namespace rivu {
namespace {

constexpr char kRoot[] = "HKEY_CURRENT_USER";

std::string HomeDir() {
  // An empty HOME counts as unset. The password database entry of the real user comes next, and
  // the fixed folder is used only when both give nothing.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// Splits a key path at "\" into its parts; nullopt when a part is empty.
std::optional<std::string> JoinKeyPath(std::string base, std::string_view rel) {
  while (!rel.empty() && rel.back() == '\\') rel.remove_suffix(1);
  // Trailing backslashes are dropped first, so "Software\A\" joins as "Software\A". A path left
  // empty yields the base itself, which is how "\" alone reopens the root.
  if (rel.empty()) return base;
  size_t start = 0;
  for (;;) {
    size_t end = rel.find('\\', start);
    std::string_view part =
        rel.substr(start, end == std::string_view::npos ? rel.npos : end - start);
    // An empty part between two separators, as in "a\\b", rejects the whole path rather than being
    // skipped.
    if (part.empty()) return std::nullopt;
    base += '\\';
    base += part;
    if (end == std::string_view::npos) return base;
    start = end + 1;
  }
}

std::string DescribeType(uint32_t type) {
  switch (type) {
    case kRegString:
      return "string";
    case kRegDword:
      return "integer";
    default:
      return "type " + std::to_string(type);
  }
}

}  // namespace

std::string DefaultUserRegPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base = (config && *config) ? config : HomeDir() + "/.config";
  return base + "/rivu/user.reg";
}

TRegistry::TRegistry(std::string filePath)
    : filePath_(filePath.empty() ? DefaultUserRegPath() : std::move(filePath)) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(std::u16string_view keyPath, bool canCreate) {
  // The mutex stays held through the file work, so two threads opening keys at once cannot
  // interleave their changes of currentKey_.
  std::lock_guard lock(mutex_);
  std::string narrow = Narrow(keyPath);
  std::string_view rel = narrow;
  std::string base = kRoot;
  if (!rel.empty() && rel.front() == '\\')
    rel.remove_prefix(1);
  else if (currentKey_)
    base = *currentKey_;
  std::optional<std::string> full = JoinKeyPath(base, rel);
  if (!full) return false;
  try {
    // KeyExists also counts a key that exists only as the parent of a stored one, so such a key is
    // never written as a section of its own.
    if (!LoadRegFile(filePath_).KeyExists(*full)) {
      if (!canCreate) return false;
      UpdateRegFile(filePath_, [&](RegHive& hive) {
        // Checked again inside the locked update, since another process may have created the key
        // between the unlocked load and the lock.
        if (!hive.KeyExists(*full)) hive.Obtain(*full);
      });
    }
  } catch (const Error& e) {
    // A failed load or create becomes false. The key opened before stays open, because currentKey_
    // is replaced only below.
    ReportDiagnostic("cannot open settings key " + *full + ": " + e.what());
    return false;
  }
  currentKey_ = std::move(full);
  return true;
}

void TRegistry::CloseKey() {
  std::lock_guard lock(mutex_);
  currentKey_.reset();
}

std::optional<std::string> TRegistry::OpenKeyPath() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read the file without holding the mutex even if another thread then
  // opens a different key.
  return currentKey_;
}

WideString TRegistry::ReadString(std::u16string_view name) const {
  std::optional<std::string> key = OpenKeyPath();
  if (!key) return {};
  // Every read parses the whole file anew, so a value written by another process is seen at once.
  RegHive hive = LoadRegFile(filePath_);
  const RegKey* k = hive.Find(*key);
  const RegValue* v = k ? k->Find(Narrow(name)) : nullptr;
  if (!v) return {};
  if (v->type != kRegString)
    throw Error("Invalid data type for '" + Narrow(name) + "': the value is of " +
                DescribeType(v->type) + ", not a string");
  return Widen(v->data);
}

int32_t TRegistry::ReadInteger(std::u16string_view name) const {
  std::optional<std::string> key = OpenKeyPath();
  if (!key) throw Error("Cannot read '" + Narrow(name) + "': no settings key is open");
  RegHive hive = LoadRegFile(filePath_);
  const RegKey* k = hive.Find(*key);
  const RegValue* v = k ? k->Find(Narrow(name)) : nullptr;
  if (!v) throw Error("Cannot read '" + Narrow(name) + "': no such value");
  if (v->type != kRegDword || v->data.size() != 4)
    throw Error("Invalid data type for '" + Narrow(name) + "': the value is of " +
                DescribeType(v->type) + ", not an integer");
  uint32_t n = 0;
  // Rebuilds the little-endian bytes: data 09 00 00 00 gives 9, and FF FF FF FF gives 0xFFFFFFFF,
  // which the cast turns into -1.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(v->data[i]);
  return static_cast<int32_t>(n);
}

bool TRegistry::ValueExists(std::u16string_view name) const {
  std::optional<std::string> key = OpenKeyPath();
  if (!key) return false;
  RegHive hive = LoadRegFile(filePath_);
  const RegKey* k = hive.Find(*key);
  return k && k->Find(Narrow(name));
}

void TRegistry::WriteValue(std::u16string_view name, uint32_t type, std::string data) {
  std::optional<std::string> key = OpenKeyPath();
  if (!key) throw Error("Cannot write '" + Narrow(name) + "': no settings key is open");
  UpdateRegFile(filePath_, [&](RegHive& hive) {
    hive.Obtain(*key).Set(RegValue{Narrow(name), type, std::move(data)});
  });
}

void TRegistry::WriteString(std::u16string_view name, std::u16string_view value) {
  WriteValue(name, kRegString, Narrow(value));
}

namespace {

// A DWORD value's data: four bytes, the least significant first.
std::string DwordData(int32_t value) {
  auto n = static_cast<uint32_t>(value);
  std::string data;
  // Least significant byte first: 9 becomes 09 00 00 00, as ReadInteger and the file format
  // reassemble it.
  for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xFF);
  return data;
}

}  // namespace

void TRegistry::WriteInteger(std::u16string_view name, int32_t value) {
  WriteValue(name, kRegDword, DwordData(value));
}

bool TRegistry::WriteIntegerIfString(std::u16string_view name, int32_t value,
                                     std::u16string_view ifName, std::u16string_view ifValue) {
  std::optional<std::string> key = OpenKeyPath();
  if (!key) throw Error("Cannot write '" + Narrow(name) + "': no settings key is open");
  std::string data = DwordData(value);
  bool written = false;
  UpdateRegFile(filePath_, [&](RegHive& hive) {
    // The key is obtained even when the condition then fails, and UpdateRegFile rewrites the file
    // in either case.
    RegKey& k = hive.Obtain(*key);
    const RegValue* condition = k.Find(Narrow(ifName));
    // The condition value is found by name case-insensitively, but its data must equal ifValue
    // byte for byte.
    if (!condition || condition->type != kRegString || condition->data != Narrow(ifValue)) return;
    k.Set(RegValue{Narrow(name), kRegDword, std::move(data)});
    written = true;
  });
  return written;
}

}  // namespace rivu
