/*
 * Parses the verify command's switches and its one SERVER_ROOT or URL, gathers the keys to judge
 * signatures by, and runs CheckTree through a folder reader or an HTTP reader chosen by the
 * argument's form. It then prints the report's notes, its counts, each problem and each warning,
 * and turns the report into the exit status.
 */
#include "verify_command.h"

#include <cstdio>

#include "command_options.h"
#include "platform/error.h"
#include "published_tree.h"
#include "tree_check.h"
#include "tree_reader.h"
#include "trust/key_files.h"
#include "trust/trusted_keys.h"

namespace rivu::patch {

namespace {

// Zero takes the plural form: Count(0, "delta", "deltas") is "0 deltas", and Count(1, ...) is "1
// delta".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int VerifyCommand(const std::vector<std::string>& args, const UsageError& usage) {
  TreeCheckOptions options;
  std::vector<std::string> keyFiles;
  const std::vector<OptionSpec> specs = {
      {"quick", 0, false, ""},
      {"days", 0, true, "--days needs a number"},
      {"key", 0, true, "--key needs a public key file"},
  };
  // ReadOptions calls this for each switch it accepts, and a non-empty return is the complaint
  // handed to usage. Any name other than quick or days is key, the only other spec. TakeNumber
  // keeps --days within 0..3650.
  const auto take = [&](const std::string& name, const std::string& value) -> std::string {
    if (name == "quick") {
      options.quick = true;
    } else if (name == "days") {
      return TakeNumber(name, value, 0, 3650, options.warnDays, "a number of days");
    } else {
      keyFiles.push_back(value);
    }
    return {};
  };
  std::vector<std::string> positional;
  if (const std::string problem = ReadOptions(args, specs, take, positional); !problem.empty()) {
    return usage(problem);
  }
  if (positional.size() != 1) return usage("verify needs SERVER_ROOT or URL");
  const std::string& where = positional[0];

  // The keys a player on this machine trusts, unless the keys to judge by are given.
  if (keyFiles.empty()) {
    options.trusted = trust::TrustedKeys();
  } else {
    for (const std::string& file : keyFiles) {
      // One file may hold several keys; the keys of every --key file are kept, in the order the
      // files were given.
      for (trust::PublicKey& key : trust::ReadPublicKeyFile(file)) {
        options.trusted.push_back(std::move(key));
      }
    }
  }
  // One moment for the whole check, taken before the reader is made and handed to CheckTree with
  // the other options.
  options.now = trust::NowUtc();
  // A URL is read as given. A folder argument is SERVER_ROOT, so "/srv/game" is read at
  // "/srv/game/" followed by kLiveFolder.
  const std::unique_ptr<TreeReader> reader =
      IsTreeUrl(where) ? HttpTreeReader(where) : FolderTreeReader(where + "/" + kLiveFolder);

  const TreeCheckReport report = CheckTree(*reader, options);
  // Where("") names the root of the tree, a folder or the base URL, for the heading line.
  std::printf("rivu-patch: %s: %s\n", reader->Where("").c_str(),
              options.quick ? "entry points and sizes checked" : "every file read and decoded");
  for (const std::string& note : report.notes) std::printf("  %s\n", note.c_str());
  std::printf("  %s, %s checked\n", Count(report.files, "file", "files").c_str(),
              Count(report.deltas, "delta", "deltas").c_str());
  for (const std::string& problem : report.problems) {
    std::printf("problem: %s\n", problem.c_str());
  }
  for (const std::string& warning : report.warnings) {
    std::printf("warning: %s\n", warning.c_str());
  }
  // Problems are tested before warnings, so a tree with both exits 1, never 3.
  if (!report.problems.empty()) {
    std::printf("rivu-patch: %s: a player would not install this tree\n",
                Count(report.problems.size(), "problem", "problems").c_str());
    return 1;
  }
  if (!report.warnings.empty()) {
    std::printf("rivu-patch: a player would install this tree (%s)\n",
                Count(report.warnings.size(), "warning", "warnings").c_str());
    return 3;
  }
  std::printf("rivu-patch: a player would install this tree\n");
  return 0;
}

}  // namespace rivu::patch
