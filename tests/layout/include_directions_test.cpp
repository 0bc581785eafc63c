// Every include of src/ and tools/ against the table of allowed directions (src/DEPS).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// FOLDER -> the folders its files may include from.
using Rules = std::map<std::string, std::set<std::string>>;

Rules ReadRules(const fs::path& file) {
  Rules rules;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      ADD_FAILURE() << "not a rule: " << line;
      continue;
    }
    std::set<std::string>& allowed = rules[line.substr(0, colon)];
    std::istringstream words(line.substr(colon + 1));
    for (std::string folder; words >> folder;) allowed.insert(folder);
  }
  return rules;
}

// The longest folder of `rules` that holds `path` ("update/transport/http_url.h" lies in
// "update/transport" before "update"); nothing when none does.
std::optional<std::string> FolderOf(const Rules& rules, const std::string& path) {
  std::optional<std::string> best;
  for (const auto& [folder, allowed] : rules) {
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/' && (!best || folder.size() > best->size()))
      best = folder;
  }
  return best;
}

struct Include {
  std::string file;    // the including file, as "src/..." or "tools/..."
  std::string header;  // as written between the quotes
};

// The header of a line `#include "HEADER"` (blanks allowed around '#'); nullopt for any other
// line, angle-bracket includes among them.
std::optional<std::string> QuotedInclude(std::string_view line) {
  auto skipBlanks = [&line] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skipBlanks();
  if (!line.starts_with('#')) return std::nullopt;
  line.remove_prefix(1);
  skipBlanks();
  if (!line.starts_with("include")) return std::nullopt;
  line.remove_prefix(7);
  skipBlanks();
  if (!line.starts_with('"')) return std::nullopt;
  line.remove_prefix(1);
  const size_t end = line.find('"');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return std::string(line.substr(0, end));
}

std::vector<Include> IncludesBelow(const fs::path& root, const std::string& prefix) {
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(root / prefix)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    const std::string file = fs::relative(entry.path(), root).generic_string();
    for (std::string line; std::getline(in, line);) {
      if (std::optional<std::string> header = QuotedInclude(line)) found.push_back({file, *header});
    }
  }
  return found;
}

// Which folder `file` of the tree belongs to: "src/" is dropped (headers are named from there),
// "tools/" kept.
std::optional<std::string> FolderOfFile(const Rules& rules, const std::string& file) {
  return FolderOf(rules, file.rfind("src/", 0) == 0 ? file.substr(4) : file);
}

// The include violations of `includes` against `rules`, one line each.
std::vector<std::string> Violations(const Rules& rules, const std::vector<Include>& includes) {
  std::vector<std::string> wrong;
  for (const Include& include : includes) {
    const std::optional<std::string> to = FolderOf(rules, include.header);
    if (!to) continue;  // a header of the file's own folder, named without its path
    const std::optional<std::string> from = FolderOfFile(rules, include.file);
    if (!from) {
      wrong.push_back(include.file + ": its folder is not in the table");
      continue;
    }
    if (*from != *to && !rules.at(*from).contains(*to))
      wrong.push_back(include.file + " (" + *from + ") includes " + include.header + " (" + *to +
                      ")");
  }
  return wrong;
}

TEST(IncludeDirections, EveryIncludeFollowsTheTable) {
  const fs::path root = RIVU_SOURCE_DIR;
  const Rules rules = ReadRules(root / "src/DEPS");
  ASSERT_TRUE(rules.contains("update/transport"));
  for (const auto& [folder, allowed] : rules)
    for (const std::string& to : allowed) EXPECT_TRUE(rules.contains(to)) << folder << ": " << to;

  std::vector<Include> includes = IncludesBelow(root, "src");
  const std::vector<Include> tools = IncludesBelow(root, "tools");
  includes.insert(includes.end(), tools.begin(), tools.end());
  ASSERT_GT(includes.size(), 500u);

  std::string report;
  for (const std::string& line : Violations(rules, includes)) report += line + "\n";
  EXPECT_EQ(report, "");
}

// The table allows nothing in both directions, so the folders it lists form no cycle: a walk
// along the allowed directions never comes back to where it began.
TEST(IncludeDirections, TheTableHasNoCycle) {
  const Rules rules = ReadRules(fs::path(RIVU_SOURCE_DIR) / "src/DEPS");
  std::map<std::string, int> state;  // 1 while on the walk, 2 when done
  std::vector<std::string> cycle;
  std::function<bool(const std::string&)> walk = [&](const std::string& folder) {
    state[folder] = 1;
    for (const std::string& to : rules.at(folder)) {
      if (state[to] == 1 || (state[to] == 0 && walk(to))) {
        cycle.push_back(folder);
        return true;
      }
    }
    state[folder] = 2;
    return false;
  };
  for (const auto& [folder, allowed] : rules)
    if (state[folder] == 0 && walk(folder)) break;
  EXPECT_TRUE(cycle.empty()) << "cycle through " << (cycle.empty() ? "" : cycle.front());
}

// The check finds what it is for: an include against the direction, and one from a folder the
// table does not know.
TEST(IncludeDirections, AnIncludeAgainstTheDirectionIsReported) {
  const Rules rules = {{"platform", {}},
                       {"update/base", {"platform"}},
                       {"update/transport", {"update/base", "platform"}},
                       {"update/job", {"update/transport", "update/base", "platform"}}};
  const std::vector<Include> includes = {
      {"src/update/job/a.h", "update/transport/transport.h"},
      {"src/update/transport/b.h", "update/job/update_thread_param.h"},
      {"src/update/transport/c.cpp", "c.h"},
      {"src/update/transport/d.cpp", "update/transport/d.h"},
      {"src/platform/e.cpp", "update/base/update_outcome.h"},
      {"tools/f/main.cpp", "platform/text.h"},
  };
  const std::vector<std::string> expected = {
      "src/update/transport/b.h (update/transport) includes update/job/update_thread_param.h "
      "(update/job)",
      "src/platform/e.cpp (platform) includes update/base/update_outcome.h (update/base)",
      "tools/f/main.cpp: its folder is not in the table"};
  EXPECT_EQ(Violations(rules, includes), expected);
}

}  // namespace
