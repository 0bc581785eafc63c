#include "published_tree.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "atomic_file.h"
#include "codec/lzma_front_end.h"
#include "manifest/manifest_writer.h"
#include "platform/error.h"
#include "platform/remove_on_exit.h"

namespace rivu::patch {

namespace fs = std::filesystem;

namespace {

constexpr char kTemporaryMarker[] = ".rivu-tmp-";

}  // namespace

ManifestEntries ReadPublishedManifest(const std::string& manifestPath) {
  const std::string text = TemporaryNameBeside(manifestPath, "old.txt");
  RemoveOnExit removeText(text);
  try {
    TLzmaFrontEnd().RunCommand({"d", manifestPath, text});
    return ParseManifestText(ReadWholeFile(text));
  } catch (const std::exception& e) {
    throw Error("the published manifest \"" + manifestPath + "\" cannot be read (" + e.what() +
                "); move it away to publish from scratch");
  }
}

void PublishManifest(const std::string& manifestPath, const std::string& text) {
  const std::string plain = TemporaryNameBeside(manifestPath, "new.txt");
  const std::string packed = TemporaryNameBeside(manifestPath, "new.zip");
  RemoveOnExit removePlain(plain);
  RemoveOnExit removePacked(packed);
  WriteWholeFile(plain, text);
  TLzmaFrontEnd().RunCommand({"e", plain, packed});
  SyncFile(packed);
  RenameIntoPlace(packed, manifestPath);
}

void RemoveLeftoverTemporaries(const std::string& liveDir) {
  std::error_code ec;
  std::vector<fs::path> leftovers;
  for (fs::recursive_directory_iterator it(liveDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 1 && name[0] == '.' && name.find(kTemporaryMarker) != std::string::npos &&
        it->is_regular_file(ec)) {
      leftovers.push_back(it->path());
    }
  }
  for (const fs::path& p : leftovers) fs::remove(p, ec);
}

}  // namespace rivu::patch
