// The self-update script runner on arbitrary lines. The runner really acts (changes folder,
// deletes files, ends and starts processes), so the lines it gets are kept harmless: lines
// that would end or start processes are dropped, and so are lines that name anything outside
// a scratch folder (a separator, "..", "~", a drive); what is left exercises the line
// handling, quoting, pipes, echo and the error paths on a scratch folder rebuilt every run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/script_runner.h"
#include "platform/text.h"

namespace {

std::string WorkDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/rivu-fuzz-script-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

bool Harmless(std::string_view line) {
  const std::string lower = rivu::LowerAscii(line);
  for (const char* word : {"taskkill", "start", "/", "\\", "..", "~", ":"})
    if (lower.find(word) != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static std::FILE* sink = std::fopen("/dev/null", "w");
  const fs::path root = WorkDir();
  std::error_code ec;
  fs::remove_all(root / "box", ec);
  fs::create_directories(root / "box/sub", ec);
  std::ofstream(root / "box/a.txt") << "a";
  std::ofstream(root / "box/sub/b.old") << "b";

  rivu::TScriptRunner runner((root / "box").string(), sink, sink);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (Harmless(line)) runner.RunLine(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The runner never leaves its scratch folder with the lines it was given.
  if (runner.CurrentDir().rfind((root / "box").string(), 0) != 0) std::abort();
  return 0;
}
