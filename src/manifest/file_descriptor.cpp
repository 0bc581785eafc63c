#include "manifest/file_descriptor.h"

#include <optional>

#include "manifest/number_field.h"
#include "manifest/path_safety.h"

namespace rivu {

WideString NextField(std::u16string_view line, size_t& pos) {
  while (pos < line.size() && line[pos] == u'|') ++pos;
  const size_t start = pos;
  while (pos < line.size() && line[pos] != u'|') ++pos;
  return WideString(line.substr(start, pos - start));
}

bool tfile_descriptor::ParseLine(std::u16string_view line) {
  Path.clear();
  if (Trim(line).empty()) return true;

  size_t pos = 0;
  Path = NextField(line, pos);
  Fingerprint = Narrow(NextField(line, pos));
  const std::optional<int32_t> size = ParseManifestNumber(NextField(line, pos));
  const std::optional<int32_t> downloadSize = ParseManifestNumber(NextField(line, pos));
  const std::optional<int32_t> version = ParseManifestNumber(NextField(line, pos));
  const std::optional<int32_t> packed = ParseManifestNumber(NextField(line, pos));
  if (!size || !downloadSize || !version || !packed) return false;
  Size = static_cast<uint32_t>(*size);
  DownloadSize = static_cast<uint32_t>(*downloadSize);
  Version = static_cast<uint32_t>(*version);
  Packed = *packed;

  // A blank Path makes the line one that the loader skips; any other must stay inside the
  // target folder, because it is joined to it for every write.
  if (!Trim(Path).empty() && !IsSafeRelativePath(Path)) return false;
  return true;
}

}  // namespace rivu
