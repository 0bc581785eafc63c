#pragma once
// A link of a given round trip and capacity between TCP clients and one server on 127.0.0.1:
// every connection accepted on the listening port is relayed to the server's port, each byte
// held for half the round trip in each direction, and the bytes from the server to all clients
// together pass at most at the line's rate. A new connection's first bytes also wait one round
// trip, as TCP's handshake makes them. One thread, non-blocking sockets and epoll; the bytes
// travel in pieces of up to 256 KiB, held in a queue ordered by time.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "support/link/delay_line.h"
#include "support/link/token_bucket.h"

namespace rivu::link {

struct RelayOptions {
  int listenPort = 0;  // 0: any free port
  int targetPort = 0;
  int rttMs = 0;
  uint64_t bytesPerSecond = 0;  // from the server to the clients; 0: no cap
  std::string countFile;        // rewritten with the number of connections at each new one
};

class Relay {
 public:
  explicit Relay(RelayOptions options);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Opens the listening socket; returns its port. Throws std::runtime_error on failure.
  int Listen();
  // Relays until SIGTERM or SIGINT (blocked by the caller, read here through a signalfd).
  void Run(int signalFd);
  uint64_t Connections() const { return accepted_; }

 private:
  struct End {
    int fd = -1;
    bool added = false;       // to epoll
    uint32_t registered = 0;  // the epoll events asked for now
    bool readEnded = false;   // the end of its stream was read
    bool writeBlocked = false;
  };
  struct Connection {
    End client, server;
    DelayLine up, down;  // client to server, server to client
    bool connecting = true;
    bool upDelivered = false, downDelivered = false;
    int64_t handshakeDoneNs = 0;
  };

  void Accept(int64_t nowNs);
  void OnEvent(uint64_t id, bool serverEnd, uint32_t events, int64_t nowNs);
  void Read(uint64_t id, Connection& c, bool serverEnd, bool hungUp, int64_t nowNs);
  // Delivers what is due, asks epoll for what the connection needs next; false once it is
  // closed.
  bool Pump(uint64_t id, Connection& c, int64_t nowNs);
  void Schedule(int64_t dueNs, uint64_t id);
  void Register(uint64_t id, bool serverEnd, End& end, uint32_t events);
  void Close(uint64_t id);
  void ArmTimer(int64_t nowNs);
  void WriteCount() const;

  RelayOptions options_;
  int64_t halfRttNs_;
  TokenBucket line_;
  int listenFd_ = -1, epollFd_ = -1, timerFd_ = -1;
  uint64_t nextId_ = 1, accepted_ = 0;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;
  // (due time, connection): when a connection has bytes to deliver.
  std::priority_queue<std::pair<int64_t, uint64_t>, std::vector<std::pair<int64_t, uint64_t>>,
                      std::greater<>>
      due_;
  bool waitingForLine_ = false;  // a server end is not read until the line has capacity again
  uint64_t lastServed_ = 0;      // the connection that read from its server last
  std::vector<char> scratch_;
};

}  // namespace rivu::link
