/*
 * Counts admitted connections in total and by address, and takes one token from a shared bucket
 * for each admitted stranger. Admit makes its checks before it counts, so a refusal leaves the
 * counts alone. Leave must follow each kAdmit once, with the same address and board flag, or the
 * counts drift.
 */
#include "tools/doord/limits.h"

#include <algorithm>

namespace doord {

Limits::Limits(const LimitsConfig& config) : config_(config), tokens_(config.perSecond) {}

Limits::Verdict Limits::Admit(const Address& from, bool board, Clock::time_point now) {
  if (total_ >= config_.connections) return Verdict::kFull;
  if (!board) {
    auto it = perAddress_.find(from);
    if (it != perAddress_.end() && it->second >= config_.perAddress) return Verdict::kAddressFull;
    if (refilled_ != Clock::time_point{}) {
      const double seconds = std::chrono::duration<double>(now - refilled_).count();
      // With perSecond 4 and an empty bucket, 0.26 s adds 1.04 tokens: one caller enters and 0.04
      // stays.
      tokens_ = std::min(double(config_.perSecond), tokens_ + seconds * config_.perSecond);
    }
    refilled_ = now;
    if (tokens_ < 1.0) return Verdict::kTooFast;
    tokens_ -= 1.0;
    ++perAddress_[from];
  }
  ++total_;
  return Verdict::kAdmit;
}

void Limits::Leave(const Address& from, bool board) {
  if (total_ > 0) --total_;
  if (board) return;
  auto it = perAddress_.find(from);
  // Erasing at zero keeps the map to addresses now connected.
  if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

int Limits::From(const Address& a) const {
  auto it = perAddress_.find(a);
  return it == perAddress_.end() ? 0 : it->second;
}

const char* RefusalText(Limits::Verdict v) {
  switch (v) {
    case Limits::Verdict::kFull: return "The door server is full; please call again later.";
    case Limits::Verdict::kAddressFull: return "Too many connections from your address; please call again later.";
    case Limits::Verdict::kTooFast: return "Too many callers at once; please call again in a moment.";
    case Limits::Verdict::kAdmit: break;
  }
  return "";
}

}  // namespace doord
