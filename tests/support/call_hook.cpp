// rivu-call-hook: a library for LD_PRELOAD that disturbs a tool at one exact step. Just before
// the first rename(), renameat() or link() whose new name contains a given text (for
// renameat, the name within its folder), it runs a shell command,
// once; then the call goes on as it would have. The command's $PPID is the tool itself, so
// "kill -KILL $PPID" stops the tool right there (a crash between two steps), and any other
// command changes a file at that moment (a race, made certain). Set in the tool's environment:
//   RIVU_HOOK_CALL   "rename", "renameat" or "link"
//   RIVU_HOOK_NAME   the text the new name must contain
//   RIVU_HOOK_RUN    the shell command
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> ran{false};

void MaybeRun(const char* call, const char* newName) {
  const char* hookCall = std::getenv("RIVU_HOOK_CALL");
  const char* name = std::getenv("RIVU_HOOK_NAME");
  const char* command = std::getenv("RIVU_HOOK_RUN");
  if (!hookCall || !name || !command || !newName || std::strcmp(hookCall, call) != 0 ||
      !std::strstr(newName, name) || ran.exchange(true)) {
    return;
  }
  if (std::system(command) != 0) {
    // The test sees the tool go on undisturbed, and fails on that.
  }
}

template <typename Function>
Function Next(const char* symbol) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  MaybeRun("rename", to);
  return next(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  MaybeRun("renameat", to);
  return next(fromFolder, from, toFolder, to);
}

extern "C" int link(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("link");
  MaybeRun("link", to);
  return next(from, to);
}
