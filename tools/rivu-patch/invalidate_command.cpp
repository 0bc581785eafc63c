/*
 * Reads the invalidate command's one flag and one server root, checks that a manifest is published
 * there, and prints InvalidationPaths for the live folder, one path a line, writing nothing to the
 * tree.
 */
#include "invalidate_command.h"

#include <cstdio>
#include <filesystem>

#include "command_options.h"
#include "immutable_tree.h"
#include "platform/error.h"
#include "published_tree.h"

namespace rivu::patch {

int InvalidateCommand(const std::vector<std::string>& args, const UsageError& usage) {
  bool olderLaunchers = false;
  const std::vector<OptionSpec> specs = {{"older-launchers", 0, false, ""}};
  // The only option takes no value, so any call of this callback means --older-launchers was
  // given; the empty string reports no problem.
  const auto take = [&](const std::string&, const std::string&) -> std::string {
    olderLaunchers = true;
    return {};
  };
  std::vector<std::string> positional;
  if (const std::string problem = ReadOptions(args, specs, take, positional); !problem.empty()) {
    return usage(problem);
  }
  if (positional.size() != 1) return usage("invalidate needs SERVER_ROOT");
  std::string root = positional[0];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string liveDir = root + "/" + kLiveFolder;
  std::error_code ec;
  // An unpublished root is a failure thrown to main (exit 1), not an empty list of paths.
  if (!std::filesystem::is_regular_file(liveDir + "/" + kManifestName, ec)) {
    throw Error("nothing is published: \"" + liveDir + "/" + kManifestName + "\" is missing");
  }
  for (const std::string& path : InvalidationPaths(liveDir, olderLaunchers)) {
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

}  // namespace rivu::patch
