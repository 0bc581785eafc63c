/*
 * Runs the link as one event loop. Epoll reports the listening socket, a timerfd, the signalfd and
 * both sockets of each connection; each event reads into that direction's DelayLine or frees it to
 * write. Reads from servers draw on one shared TokenBucket, and while it is empty the server ends
 * lose read interest and the timer wakes the loop when the debt is paid. Each pass collects the
 * connections touched by events, by due deliveries and by the line's return, then pumps each one
 * once, delivering what is due and re-registering the epoll interest it needs next.
 */
#include "support/link/relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <stdexcept>

namespace rivu::link {
namespace {

// The largest single read and the size of the scratch buffer. It is also the bucket's burst, so an
// idle line lets at most this much through at once.
constexpr size_t kPiece = 256 * 1024;
// What one connection reads from its server at a time while the line is capped: the line's
// capacity is dealt out in turns this big, so that one connection does not take all of it.
constexpr size_t kCappedPiece = 64 * 1024;
// The most held in one direction of one connection before its source is no longer read.
constexpr size_t kMaxHeld = 16 * 1024 * 1024;
// Tags in the low bits of the epoll data: which socket of a connection, or which facility.
constexpr uint64_t kClientTag = 0, kServerTag = 1;
// A connection's key is its id shifted left by 3 with the tag below it. Ids start at 1, so every
// connection key is at least 8 and never meets the facility keys 0, 2 and 4. Id 5's server end is
// 5 << 3 | 1 = 41.
constexpr uint64_t kListenKey = 0, kTimerKey = 2, kSignalKey = 4;

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

Relay::Relay(RelayOptions options)
    : options_(std::move(options)),
      halfRttNs_(int64_t{options_.rttMs} * 500'000),
      line_(options_.bytesPerSecond, kPiece),
      scratch_(kPiece) {}

Relay::~Relay() {
  while (!connections_.empty()) Close(connections_.begin()->first);
  for (int fd : {listenFd_, epollFd_, timerFd_})
    if (fd >= 0) close(fd);
}

int Relay::Listen() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(options_.listenPort);
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listenFd_, 512) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.listenPort) +
                             ": " + std::strerror(errno));
  socklen_t len = sizeof a;
  // Reads back the port the kernel chose when listenPort is 0.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epollFd_ < 0 || timerFd_ < 0) throw std::runtime_error(std::strerror(errno));
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = kListenKey;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &e);
  e.data.u64 = kTimerKey;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &e);
  // Writes 0, so the count file exists before any client connects.
  WriteCount();
  return ntohs(a.sin_port);
}

void Relay::Run(int signalFd) {
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = kSignalKey;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, signalFd, &e);
  std::vector<epoll_event> events(256);
  for (;;) {
    // Re-armed every pass from the earliest due time and the line's return, so the one timerfd
    // wakes for the nearest of them. epoll_wait itself has no timeout.
    ArmTimer(NowNs());
    const int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), -1);
    // On EINTR, n stays negative, the event loop below runs zero times, and the pass goes on to
    // the due work.
    if (n < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
    int64_t now = NowNs();
    std::vector<uint64_t> touched;
    for (int i = 0; i < n; ++i) {
      const uint64_t key = events[i].data.u64;
      if (key == kListenKey) {
        Accept(now);
      } else if (key == kTimerKey) {
        uint64_t expirations;
        // Drains the expiration count so the timerfd stops reporting readable. The work it stands
        // for is found in due_.
        while (read(timerFd_, &expirations, sizeof expirations) > 0) {
        }
      } else if (key == kSignalKey) {
        return;
      } else {
        // key >> 3 is the id and the low three bits are the end: key 41 is id 5, server end.
        OnEvent(key >> 3, (key & 7) == kServerTag, events[i].events, now);
        touched.push_back(key >> 3);
      }
    }
    now = NowNs();
    // due_ pops the earliest time first. Entries for connections already closed fall through the
    // find below.
    while (!due_.empty() && due_.top().first <= now) {
      touched.push_back(due_.top().second);
      due_.pop();
    }
    line_.Refill(now);
    if (waitingForLine_ && line_.Available()) {
      // The connections that waited ask for the line again in turn, starting after the one
      // that read last: epoll reports them in about that order.
      waitingForLine_ = false;
      // upper_bound gives the first id after lastServed_: with ids 1, 2 and 3 and lastServed_ 2,
      // the order is 3, 1, 2.
      const auto next = connections_.upper_bound(lastServed_);
      for (auto it = next; it != connections_.end(); ++it) touched.push_back(it->first);
      for (auto it = connections_.begin(); it != next; ++it) touched.push_back(it->first);
    }
    // Once each: a connection pumped twice would schedule its next delivery twice, and the
    // copies would multiply at every due time.
    std::set<uint64_t> pumped;
    for (uint64_t id : touched) {
      if (!pumped.insert(id).second) continue;
      auto it = connections_.find(id);
      if (it != connections_.end()) Pump(id, *it->second, now);
    }
  }
}

void Relay::Accept(int64_t nowNs) {
  for (;;) {
    // Accepts until none is pending, since the listening socket is non-blocking and
    // level-triggered.
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ++accepted_;
    WriteCount();
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in target = Loopback(options_.targetPort);
    // A non-blocking connect usually answers EINPROGRESS. Its outcome shows up later as EPOLLOUT
    // or an error on the server socket in OnEvent.
    if (server < 0 || (connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
                       errno != EINPROGRESS)) {
      if (server >= 0) close(server);
      close(fd);  // the server is down: the client's connection ends at once
      continue;
    }
    SetNoDelay(fd);
    SetNoDelay(server);
    const uint64_t id = nextId_++;
    auto c = std::make_unique<Connection>();
    c->client.fd = fd;
    c->server.fd = server;
    // One full round trip after the accept. Client bytes read before then are held until this
    // moment, then half a round trip more.
    c->handshakeDoneNs = nowNs + 2 * halfRttNs_;
    Connection& ref = *c;
    connections_.emplace(id, std::move(c));
    // The first Pump adds both sockets to epoll. Until then the new connection's sockets are not
    // watched.
    Pump(id, ref, nowNs);
  }
}

void Relay::OnEvent(uint64_t id, bool serverEnd, uint32_t events, int64_t nowNs) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  End& end = serverEnd ? c.server : c.client;
  // While connecting, the server socket asks only for EPOLLOUT, and SO_ERROR tells a refused
  // connect from a finished one.
  if (serverEnd && c.connecting) {
    int error = 0;
    socklen_t len = sizeof error;
    getsockopt(end.fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) return Close(id);
    if (events & EPOLLOUT) c.connecting = false;
    return;
  }
  if (events & EPOLLERR) return Close(id);  // reset: the connection is cut both ways
  // A hang-up on a socket still being read goes on to Read below, which reads it to its end.
  if ((events & EPOLLHUP) && end.readEnded) return Close(id);  // the peer is gone
  if (events & EPOLLOUT) end.writeBlocked = false;
  // A socket that hung up is read to its end whatever the line's capacity: it is not polled
  // for less.
  if (events & (EPOLLIN | EPOLLHUP)) Read(id, c, serverEnd, (events & EPOLLHUP) != 0, nowNs);
}

void Relay::Read(uint64_t id, Connection& c, bool serverEnd, bool hungUp, int64_t nowNs) {
  End& end = serverEnd ? c.server : c.client;
  DelayLine& line = serverEnd ? c.down : c.up;
  // A direction holding 16 MiB stops reading its source, which bounds memory behind a slow
  // receiver. A hung-up socket is still read so that the end of its stream is reached.
  if (end.readEnded || (line.HeldBytes() >= kMaxHeld && !hungUp)) return;
  if (serverEnd && !hungUp) {
    line_.Refill(nowNs);
    if (!line_.Available()) return;
  }
  // While the line is capped, each server read is at most 64 KiB, so one connection cannot drain a
  // whole 256 KiB burst in one turn.
  const size_t size = serverEnd && !line_.Unlimited() ? kCappedPiece : kPiece;
  const ssize_t n = recv(end.fd, scratch_.data(), size, 0);
  // Bytes from the client leave once its handshake is done; all arrive half a round trip later.
  const int64_t due = (serverEnd ? nowNs : std::max(nowNs, c.handshakeDoneNs)) + halfRttNs_;
  if (n > 0) {
    if (serverEnd) {
      // Takes what was actually read, which can push the tokens below zero. The line then stays
      // unavailable until that debt is refilled.
      line_.Take(static_cast<uint64_t>(n));
      lastServed_ = id;
    }
    line.Push(due, scratch_.data(), static_cast<size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    // The end of the stream, or a broken one: either way nothing more comes from this end.
    end.readEnded = true;
    // A failed read also ends the stream, so the other side sees a clean end after the same delay.
    line.PushEnd(due);
  } else {
    // EAGAIN, EWOULDBLOCK or EINTR: nothing read, nothing scheduled.
    return;
  }
  // Each read schedules its own due time, so Run pumps the connection when that time comes.
  Schedule(due, id);
}

bool Relay::Pump(uint64_t id, Connection& c, int64_t nowNs) {
  struct Direction {
    DelayLine& line;
    End& to;
    bool& delivered;
  };
  Direction directions[] = {{c.up, c.server, c.upDelivered}, {c.down, c.client, c.downDelivered}};
  for (auto& d : directions) {
    // Nothing goes to the server until its connect completes, and a direction whose end was passed
    // on is done.
    if (d.delivered || (d.to.fd == c.server.fd && c.connecting)) continue;
    if (d.to.writeBlocked || d.line.Empty()) continue;
    switch (d.line.Deliver(d.to.fd, nowNs)) {
      case DelayLine::Delivery::kBroken:
        Close(id);
        return false;
      case DelayLine::Delivery::kEnded:
        d.delivered = true;
        break;
      case DelayLine::Delivery::kBlocked:
        d.to.writeBlocked = true;
        break;
      case DelayLine::Delivery::kWaiting:
        // Only a waiting line reschedules its front. A blocked one relies on EPOLLOUT clearing
        // writeBlocked in OnEvent instead.
        if (!d.line.Empty()) Schedule(d.line.FrontDueNs(), id);
        break;
    }
  }
  // The connection closes only once both directions have passed on their end, after every byte
  // before it was sent.
  if (c.upDelivered && c.downDelivered) {
    Close(id);
    return false;
  }

  uint32_t client = 0, server = 0;
  // Interest is recomputed from state on each pump, and EPOLLIN is kept only while the direction
  // has room below kMaxHeld.
  if (!c.client.readEnded && c.up.HeldBytes() < kMaxHeld) client |= EPOLLIN;
  if (c.client.writeBlocked) client |= EPOLLOUT;
  if (c.connecting) {
    server = EPOLLOUT;
  } else {
    if (!c.server.readEnded && c.down.HeldBytes() < kMaxHeld) {
      // With the bucket empty, the server end drops EPOLLIN and waitingForLine_ makes the timer
      // fire at AvailableAtNs. After that, Run pumps every connection again in turn.
      line_.Refill(nowNs);
      if (line_.Available())
        server |= EPOLLIN;
      else
        waitingForLine_ = true;
    }
    if (c.server.writeBlocked) server |= EPOLLOUT;
  }
  Register(id, false, c.client, client);
  Register(id, true, c.server, server);
  return true;
}

void Relay::Schedule(int64_t dueNs, uint64_t id) {
  due_.emplace(dueNs, id);
}

void Relay::Register(uint64_t id, bool serverEnd, End& end, uint32_t events) {
  // Skips epoll_ctl when the interest is unchanged. A socket registered with mask 0 stays added
  // and still reports EPOLLERR and EPOLLHUP.
  if (end.added && end.registered == events) return;
  epoll_event e{};
  e.events = events;
  e.data.u64 = (id << 3) | (serverEnd ? kServerTag : kClientTag);
  epoll_ctl(epollFd_, end.added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, end.fd, &e);
  end.added = true;
  end.registered = events;
}

void Relay::Close(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  for (int fd : {it->second->client.fd, it->second->server.fd}) {
    // Removed from epoll before being closed, then the map entry is erased with its held bytes.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
  }
  connections_.erase(it);
}

void Relay::ArmTimer(int64_t nowNs) {
  int64_t at = 0;
  // Zero means no deadline: with no due work and no waiting line, the itimerspec stays all zero
  // and disarms the timer.
  if (!due_.empty()) at = due_.top().first;
  if (waitingForLine_) {
    const int64_t lineAt = line_.AvailableAtNs();
    at = at == 0 ? lineAt : std::min(at, lineAt);
  }
  itimerspec spec{};
  if (at != 0) {
    // A deadline already passed is moved to just after now.
    at = std::max(at, nowNs + 1);
    spec.it_value.tv_sec = at / 1'000'000'000;
    spec.it_value.tv_nsec = at % 1'000'000'000;
  }
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void Relay::WriteCount() const {
  if (options_.countFile.empty()) return;
  // Writes a temporary file, then renames it over the count file, so a reader finds either the old
  // count or the new one and never a half-written file.
  const std::string temporary = options_.countFile + ".new";
  const std::string text = std::to_string(accepted_) + "\n";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (written) rename(temporary.c_str(), options_.countFile.c_str());
}

}  // namespace rivu::link
