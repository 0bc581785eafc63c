/*
 * Resolves a Windows command line to an existing regular file. FindProgram walks
 * ProgramCandidates' readings in order, and for the first one Locate finds, it pairs the path with
 * the split remaining arguments. Locate joins a name that has a folder to the current directory. A
 * name without a folder is tried in each search folder, with each form NameForms gives.
 */
#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/native_path.h"

namespace rivu {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDir() {
  std::string buf(4096, '\0');
  // Falls back to "." when getcwd fails.
  if (!::getcwd(buf.data(), buf.size())) return ".";
  buf.resize(buf.find('\0'));
  return buf;
}

std::string Join(const std::string& dir, const std::string& name) {
  // E.g. "/" and "a" give "/a", and an empty dir gives the bare name.
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name itself, then with ".exe" when its file-name part has no extension.
std::vector<std::string> NameForms(const std::string& name) {
  std::vector<std::string> forms{name};
  size_t slash = name.rfind('/');
  std::string_view base =
      slash == std::string::npos ? name : std::string_view(name).substr(slash + 1);
  // E.g. "bin/tool" also tries "bin/tool.exe", and so does "a.b/tool", since only the file-name
  // part is checked; "run.sh" does not.
  if (!base.empty() && base.find('.') == std::string_view::npos) forms.push_back(name + ".exe");
  return forms;
}

std::optional<std::string> Locate(const std::string& program,
                                  const std::vector<std::string>& searchDirs) {
  std::string native = ToNativePath(program);
  if (native.empty()) return std::nullopt;
  if (native.find('/') != std::string::npos) {
    std::string full = native.front() == '/' ? native : Join(CurrentDir(), native);
    for (const auto& form : NameForms(full))
      if (IsRegularFile(form)) return form;
    return std::nullopt;
  }
  for (const auto& dir : searchDirs) {
    if (dir.empty()) continue;
    // Relative search folders such as "." are joined to the current directory so that the result
    // is absolute.
    std::string base = dir.front() == '/' ? dir : Join(CurrentDir(), dir);
    for (const auto& form : NameForms(Join(base, native)))
      if (IsRegularFile(form)) return form;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FoundProgram> FindProgram(std::string_view commandLine,
                                        const std::vector<std::string>& searchDirs) {
  for (const auto& candidate : ProgramCandidates(commandLine)) {
    if (auto path = Locate(candidate.program, searchDirs))
      return FoundProgram{*path, SplitArguments(candidate.rest)};
  }
  return std::nullopt;
}

}  // namespace rivu
