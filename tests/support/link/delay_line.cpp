/*
 * Queues bytes by due time and writes them to a non-blocking socket once they are due. The piece
 * at the front records how much of it was sent, so a call that stops part way resumes there next
 * time. held_ counts bytes pushed but not yet sent.
 */
#include "support/link/delay_line.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rivu::link {

void DelayLine::Push(int64_t dueNs, const char* data, size_t size) {
  // Pieces due together are written together: join them, fewer writes.
  if (!pieces_.empty() && pieces_.back().dueNs == dueNs && !pieces_.back().bytes.empty()) {
    // The back piece must hold bytes, because joining data onto the empty end marker would turn
    // the marker into data.
    pieces_.back().bytes.insert(pieces_.back().bytes.end(), data, data + size);
  } else {
    pieces_.push_back(Piece{dueNs, std::vector<char>(data, data + size)});
  }
  held_ += size;
}

void DelayLine::PushEnd(int64_t dueNs) {
  pieces_.push_back(Piece{dueNs, {}});
}

DelayLine::Delivery DelayLine::Deliver(int fd, int64_t nowNs) {
  while (!pieces_.empty() && pieces_.front().dueNs <= nowNs) {
    Piece& p = pieces_.front();
    if (p.bytes.empty()) {
      pieces_.pop_front();
      // The end is passed on only after every earlier piece was fully sent, since pieces leave
      // strictly in order.
      shutdown(fd, SHUT_WR);
      return Delivery::kEnded;
    }
    while (p.sent < p.bytes.size()) {
      const ssize_t n = send(fd, p.bytes.data() + p.sent, p.bytes.size() - p.sent, MSG_NOSIGNAL);
      if (n > 0) {
        p.sent += static_cast<size_t>(n);
        held_ -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The piece stays at the front with its sent count, so the next call resumes mid-piece.
        return Delivery::kBlocked;
      } else {
        return Delivery::kBroken;
      }
    }
    pieces_.pop_front();
  }
  return Delivery::kWaiting;
}

}  // namespace rivu::link
