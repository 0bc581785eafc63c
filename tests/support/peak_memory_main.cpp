// rivu-peak-memory REPORT PROGRAM [ARG]...
//
// Runs PROGRAM (looked up on PATH) with its arguments to its end, writes that process's peak
// resident memory in KiB (getrusage's ru_maxrss of it alone) to the file REPORT and exits with
// its exit status (126 when it could not be run, 125 when it did not exit normally).
//
// A program started straight from a large process (a test program) carries that process's
// high-water mark over its exec; started from this small one it carries only this one's, so
// what is reported is the program's own peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rivu-peak-memory REPORT PROGRAM [ARG]...\n");
    return 126;
  }
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(126);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 126;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (!report || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
    return 126;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
