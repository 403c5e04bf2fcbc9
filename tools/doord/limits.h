// The server's limits on connections: how many at once on every listener
// (callers in doors count until their door ends), how many at once from
// one address, and how many new ones a second.
//
// A board's own addresses (boards.h) send all of that board's callers, so
// only the total holds for them; every other address is held to the
// per-address count, and its new connections share one allowance a second
// (a bucket of `perSecond` that refills at `perSecond` a second), so that a
// flood from anywhere is refused at the door of the server, costing it one
// accept and one close, while the callers already in doors go on.
#pragma once

#include <chrono>
#include <map>

#include "tools/doord/address.h"
#include "tools/doord/config.h"

namespace doord {

class Limits {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { kAdmit, kFull, kAddressFull, kTooFast };

  explicit Limits(const LimitsConfig& config);

  // Whether a new connection from `from` may come in now; when admitted it
  // counts until Leave.
  Verdict Admit(const Address& from, bool board, Clock::time_point now);
  // An admitted connection has gone (its door ended, or it never got one).
  void Leave(const Address& from, bool board);

  int Connections() const { return total_; }
  int From(const Address& a) const;

 private:
  LimitsConfig config_;
  int total_ = 0;
  std::map<Address, int> perAddress_;
  double tokens_;
  Clock::time_point refilled_{};
};

// One line for the caller who is refused.
const char* RefusalText(Limits::Verdict v);

}  // namespace doord
