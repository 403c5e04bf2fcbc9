// The wall's client of one node's console socket.
#include "tools/wall/link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/write.hpp>

#include "pc/front/attach.h"
#include "tools/wall/board.h"

namespace wall {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// Longer than the node's wait for the rest of an Esc sequence.
constexpr auto kEscHold = std::chrono::milliseconds(150);
// Checked while no newline has come, so a peer that sends something else cannot keep the link
// waiting and growing.
constexpr size_t kMaxGreeting = 256;
// Keys not yet sent beyond this are dropped: the node takes no more ahead.
constexpr size_t kMaxQueuedKeys = 64 * 1024;

}  // namespace

NodeLink::NodeLink(net::io_context& io, Board& board, int node, std::string path)
    : board_(board), node_(node), path_(std::move(path)), sock_(io), hold_(io) {}

// The link must already be owned by a shared_ptr. Each pending operation holds self, so the object
// lasts until its handlers have run, even after the board has let go of it.
void NodeLink::Start() {
  auto self = shared_from_this();
  sock_.async_connect(net::local::stream_protocol::endpoint(path_), [self](const error_code& ec) {
    // Close may run while this handler is already queued, so the error code alone does not tell;
    // the other handlers check closed_ for the same reason.
    if (self->closed_) return;
    if (ec) return self->Fail(true, -1);
    // Whoever serves the socket decides what the wall shows and gets the
    // sysop's keys: only this user or root, as the node itself admits.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(self->sock_.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        !pc::PeerAllowed(cred.uid, geteuid()))
      return self->Fail(true, -1);
    self->ReadGreeting();
  });
}

// Reports the end to the board at most once, since Close sets closed_. Whether the greeting was
// seen decides the report: before it the node has refused, after it a session has ended.
void NodeLink::Fail(bool lost, int code) {
  if (closed_) return;
  Close();
  if (greeted_) board_.Ended(node_, code, lost);
  else board_.Refused(node_);
}

// Tells the board nothing, which is why Board::Stop can call it directly.
void NodeLink::Close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  sock_.close(ignored);
  hold_.cancel();
}

void NodeLink::ReadGreeting() {
  auto self = shared_from_this();
  sock_.async_read_some(net::buffer(chunk_), [self](const error_code& ec, size_t n) {
    if (self->closed_) return;
    if (ec) return self->Fail(true, -1);
    self->in_.append(self->chunk_, n);
    const size_t nl = self->in_.find('\n');
    // The greeting may come in pieces, so reading goes on until its newline is in.
    if (nl == std::string::npos) {
      if (self->in_.size() > kMaxGreeting) return self->Fail(true, -1);
      return self->ReadGreeting();
    }
    if (self->in_.compare(0, nl + 1, pc::kAttachGreeting) != 0) return self->Fail(true, -1);
    // Whatever followed the newline is already record data and stays in in_ for the Take below.
    self->in_.erase(0, nl + 1);
    self->greeted_ = true;
    // Queued before any keys can be, so the hello is the first record the node gets.
    pc::AppendRecord(self->queued_, pc::kRecordHello, pc::SizePayload(kMaxRows, kColumns, "xterm"));
    self->Write();
    // Must come before Take: Attached resets the node's screen and would wipe a frame applied
    // earlier.
    self->board_.Attached(self->node_);
    self->Take();
    if (!self->closed_) self->Read();
  });
}

void NodeLink::Read() {
  auto self = shared_from_this();
  sock_.async_read_some(net::buffer(chunk_), [self](const error_code& ec, size_t n) {
    if (self->closed_) return;
    if (ec) return self->Fail(true, -1);
    self->in_.append(self->chunk_, n);
    self->Take();
    if (!self->closed_) self->Read();
  });
}

// Handles every complete record in in_ and leaves a partial one for the next read. Record types
// other than screen and end are passed over.
void NodeLink::Take() {
  char type;
  std::string payload;
  for (;;) {
    const pc::TakeResult r = pc::TakeRecord(in_, pc::kMaxServerRecord, type, payload);
    if (r == pc::TakeResult::kIncomplete) return;
    if (r == pc::TakeResult::kTooLong) return Fail(true, -1);
    if (type == pc::kRecordScreen) {
      if (!board_.Screen(node_, payload)) return Fail(true, -1);  // not a screen: not a node of ours
    } else if (type == pc::kRecordEnd) {
      return Fail(false, pc::ParseCodePayload(payload));
    }
  }
}

void NodeLink::SendKeys(const std::string& bytes) {
  if (closed_ || !greeted_ || bytes.empty()) return;
  if (holding_) {
    // Keys typed during the hold wait in order; a piece that would pass the limit is dropped
    // whole.
    if (held_.size() + bytes.size() <= kMaxQueuedKeys) held_ += bytes;
    return;
  }
  if (queued_.size() + bytes.size() > kMaxQueuedKeys) return;
  pc::AppendRecord(queued_, pc::kRecordKeys, bytes);
  Write();
  // Tests the last byte, so a lone Esc starts a hold, while an arrow key or Alt+h, which merely
  // begins with ESC, does not.
  if (bytes.back() != '\x1b') return;
  holding_ = true;
  hold_.expires_after(kEscHold);
  auto self = shared_from_this();
  hold_.async_wait([self](const error_code& ec) {
    if (ec || self->closed_) return;
    // Cleared before the held keys are sent, or SendKeys would put them straight back. If they end
    // in Esc themselves, a new hold begins.
    self->holding_ = false;
    std::string held;
    held.swap(self->held_);
    if (!held.empty()) self->SendKeys(held);
  });
}

// Runs one write at a time. New records gather in queued_ while out_, which the pending write
// still reads from, stays untouched; the handler calls Write again for whatever came meanwhile.
void NodeLink::Write() {
  if (writing_ || closed_ || queued_.empty()) return;
  out_.swap(queued_);
  queued_.clear();
  writing_ = true;
  auto self = shared_from_this();
  net::async_write(sock_, net::buffer(out_), [self](const error_code& ec, size_t) {
    self->writing_ = false;
    if (self->closed_) return;
    if (ec) return self->Fail(true, -1);
    self->out_.clear();
    self->Write();
  });
}

}  // namespace wall
