#pragma once
// Signed update metadata for the tests: a small, valid document's content.
#include "trust/signed_metadata.h"

namespace rivu::trust::test {

inline FileHash HashOf(std::string_view bytes) {
  return FileHash{Sha256Of(bytes), bytes.size()};
}

// Version 9, expiring 2030-01-01, three files in path order (one served plain, one with a
// Cyrillic name).
inline SignedMetadata SampleMetadata() {
  SignedMetadata m;
  m.version = 9;
  m.expires = ParseUtcTime("2030-01-01T00:00:00Z").value();
  m.manifest = HashOf("manifest bytes");
  m.files.push_back({"TessaryII.exe", HashOf("launcher"), HashOf("launcher.zip"), true});
  m.files.push_back(
      {"readme \xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.txt", HashOf("text"), HashOf("text"), false});
  m.files.push_back({"system\\zv.dll", HashOf("dll"), HashOf("dll.zip"), true});
  return m;
}

inline Seconds Time(const char* text) {
  return ParseUtcTime(text).value();
}

}  // namespace rivu::trust::test
