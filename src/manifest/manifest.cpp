/*
 * Loads the packed manifest, from a file or from memory, into Tmetafile. Both loaders check the
 * size and the header, then decode the LZMA stream in memory under a cap. ParseText then splits
 * the text into lines, parses each with tfile_descriptor::ParseLine and files it through
 * EnterLine. Failures are thrown as exceptions and caught in the loaders into LastError.
 */
#include "manifest/manifest.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "codec/lzma_file.h"
#include "manifest/manifest_text.h"
#include "platform/error.h"
#include "platform/native_path.h"
#include "platform/whole_file.h"

namespace rivu {

namespace {

constexpr char kBadLineMessage[] = "Ошибка загрузки списка обновлений";
constexpr unsigned char kManifestHeader[4] = {0x5D, 0x00, 0x00, 0x80};
constexpr size_t kMinManifestBytes = 5;

bool HasManifestHeader(std::string_view packed) {
  return packed.size() >= sizeof kManifestHeader &&
         std::memcmp(packed.data(), kManifestHeader, sizeof kManifestHeader) == 0;
}

}  // namespace

WideString ChangeFileExt(std::u16string_view path, std::u16string_view extension) {
  size_t dot = WideString::npos;
  for (size_t i = path.size(); i > 0; --i) {
    const char16_t c = path[i - 1];
    if (c == u'.') {
      dot = i - 1;
      break;
    }
    if (IsPathDelimiter(c) || c == u':') break;
  }
  WideString result(dot == WideString::npos ? path : path.substr(0, dot));
  result += extension;
  return result;
}

bool Tmetafile::Load(std::u16string_view path, std::u16string_view launcherName) {
  LastError.clear();
  const std::string zipPath = ToNativePath(path);
  const std::string txtPath = ToNativePath(ChangeFileExt(path, u".txt"));
  try {
    const std::optional<std::string> packed = ReadWholeFile(zipPath, kMaxPackedManifestBytes);
    // A file that exists but is too short fails before the leftover .txt is touched. A missing
    // file still has its .txt deleted, and then fails.
    if (packed && packed->size() < kMinManifestBytes) {
      LastError = "manifest file \"" + zipPath + "\" is too short";
      return false;  // nothing decoded, nothing deleted
    }
    // Older launchers decoded the manifest to a text file beside it; one left behind goes.
    ::unlink(txtPath.c_str());
    if (!packed) throw Error("Cannot open file \"" + zipPath + "\". No such file or directory");
    if (!HasManifestHeader(*packed)) throw Error("Error in zip file");
    // The packed file is deleted only after the header test and the decoding succeed. A parse
    // error raised after this point finds it already gone.
    std::string text = DecodeLzmaBytes(*packed, kMaxManifestTextBytes);
    ::unlink(zipPath.c_str());  // a failure to delete is ignored
    ParseText(text, launcherName);
    return true;
  } catch (const std::exception& e) {
    LastError = e.what();
    return false;
  }
}

bool Tmetafile::LoadPacked(std::string_view packed, std::u16string_view launcherName) {
  LastError.clear();
  try {
    if (packed.size() < kMinManifestBytes) throw Error("manifest is too short");
    if (!HasManifestHeader(packed)) throw Error("Error in zip file");
    ParseText(DecodeLzmaBytes(packed, kMaxManifestTextBytes), launcherName);
    return true;
  } catch (const std::exception& e) {
    LastError = e.what();
    return false;
  }
}

void Tmetafile::ParseText(const std::string& bytes, std::u16string_view launcherName) {
  const std::vector<WideString> lines = SplitManifestLines(DecodeManifestText(bytes));
  for (const WideString& line : lines) {
    tfile_descriptor descriptor;
    // One bad line throws and fails the whole load. Lines entered before it stay in Entries.
    if (!descriptor.ParseLine(line)) throw Error(kBadLineMessage);
    if (Trim(descriptor.Path).empty()) continue;
    EnterLine(std::move(descriptor), launcherName);
  }
}

void Tmetafile::EnterLine(tfile_descriptor descriptor, std::u16string_view launcherName) {
  if (descriptor.Version > LatestVersion) LatestVersion = descriptor.Version;
  TotalDownloadSize += descriptor.DownloadSize;
  // Only the file-name part is compared, so a launcher in any subfolder matches. Such lines skip
  // Entries but have already counted toward LatestVersion and TotalDownloadSize.
  if (UpperAscii(ExtractFileName(descriptor.Path)) == UpperAscii(launcherName)) {
    LauncherLines.push_back(std::move(descriptor));
  } else {
    Entries.insert_or_assign(descriptor.Path, std::move(descriptor));
  }
}

}  // namespace rivu
