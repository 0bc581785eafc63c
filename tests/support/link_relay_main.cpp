// rivu-link-relay: a link of a given round trip and capacity in front of a local server, for
// tests and benchmarks (see support/link/relay.h).
//   rivu-link-relay --target PORT [--rtt MS] [--rate BYTES_PER_SECOND] [--port PORT]
//                   [--count-file PATH]
// Prints the port it listens on (127.0.0.1) on a line of its own once it accepts connections,
// relays until SIGTERM or SIGINT, then prints "connections N" and exits with 0.
#include <getopt.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "support/link/relay.h"

namespace {

template <typename Number>
bool Parse(const char* text, Number& out) {
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && p == end;
}

int Usage() {
  std::fprintf(stderr,
               "usage: rivu-link-relay --target PORT [--rtt MS] [--rate BYTES_PER_SECOND] "
               "[--port PORT] [--count-file PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  rivu::link::RelayOptions options;
  const option longOptions[] = {
      {"target", required_argument, nullptr, 't'},     {"rtt", required_argument, nullptr, 'r'},
      {"rate", required_argument, nullptr, 'b'},       {"port", required_argument, nullptr, 'p'},
      {"count-file", required_argument, nullptr, 'c'}, {nullptr, 0, nullptr, 0}};
  for (int o; (o = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    bool ok = true;
    switch (o) {
      case 't':
        ok = Parse(optarg, options.targetPort);
        break;
      case 'r':
        ok = Parse(optarg, options.rttMs);
        break;
      case 'b':
        ok = Parse(optarg, options.bytesPerSecond);
        break;
      case 'p':
        ok = Parse(optarg, options.listenPort);
        break;
      case 'c':
        options.countFile = optarg;
        break;
      default:
        ok = false;
    }
    if (!ok) return Usage();
  }
  if (optind != argc || options.targetPort <= 0 || options.targetPort > 65535 ||
      options.rttMs < 0 || options.listenPort < 0 || options.listenPort > 65535)
    return Usage();

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signalFd = signalfd(-1, &stop, SFD_CLOEXEC);
  try {
    rivu::link::Relay relay(options);
    std::printf("%d\n", relay.Listen());
    std::fflush(stdout);
    relay.Run(signalFd);
    std::printf("connections %llu\n", static_cast<unsigned long long>(relay.Connections()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rivu-link-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
