/*
 * Hands Admit made-up time points, so the allowance a second is tested without sleeping. Each test
 * sets the limits it is not about too high to matter. The calls in a test share one Limits, so
 * each verdict depends on those before it.
 */
#include "tools/doord/limits.h"

#include <gtest/gtest.h>

namespace doord {
namespace {

using V = Limits::Verdict;
using std::chrono::milliseconds;

Address A(const char* text) {
  Address a;
  EXPECT_TRUE(ParseAddress(text, a));
  return a;
}

LimitsConfig Config(int connections, int perAddress, int perSecond) {
  LimitsConfig c;
  c.connections = connections;
  c.perAddress = perAddress;
  c.perSecond = perSecond;
  return c;
}

TEST(LimitsTest, TotalHoldsForEveryone) {
  Limits l(Config(3, 10, 100));
  const auto t = Limits::Clock::now();
  EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAdmit);
  EXPECT_EQ(l.Admit(A("192.0.2.10"), true, t), V::kAdmit);
  EXPECT_EQ(l.Admit(A("192.0.2.10"), true, t), V::kAdmit);
  // One stranger and two board callers fill the total of 3.
  EXPECT_EQ(l.Admit(A("192.0.2.10"), true, t), V::kFull);
  EXPECT_EQ(l.Admit(A("10.0.0.2"), false, t), V::kFull);
  l.Leave(A("192.0.2.10"), true);
  EXPECT_EQ(l.Admit(A("10.0.0.2"), false, t), V::kAdmit);
  EXPECT_EQ(l.Connections(), 3);
}

TEST(LimitsTest, PerAddressHoldsForStrangersOnly) {
  Limits l(Config(100, 2, 100));
  const auto t = Limits::Clock::now();
  EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAdmit);
  EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAdmit);
  EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAddressFull);
  EXPECT_EQ(l.Admit(A("::ffff:10.0.0.1"), false, t), V::kAddressFull);  // the same address on a v6 socket
  EXPECT_EQ(l.Admit(A("10.0.0.2"), false, t), V::kAdmit);
  // All at one instant and far over the per-address limit of 2, yet the total is only 23 of 100.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(l.Admit(A("192.0.2.10"), true, t), V::kAdmit);  // a board's
  l.Leave(A("10.0.0.1"), false);
  // Two were admitted and one left; the refused attempts added nothing.
  EXPECT_EQ(l.From(A("10.0.0.1")), 1);
  EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAdmit);
}

TEST(LimitsTest, PerSecondRefillsWithTime) {
  Limits l(Config(1000, 1000, 4));
  const auto t = Limits::Clock::now();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l.Admit(A("10.0.0.1"), false, t), V::kAdmit) << i;
  EXPECT_EQ(l.Admit(A("10.0.0.9"), false, t), V::kTooFast);  // shared by every stranger
  EXPECT_EQ(l.Admit(A("192.0.2.10"), true, t), V::kAdmit);  // a board is not held to it
  // 200 ms bring 0.8 of a token. The refusal keeps that fraction, and 60 ms more bring 0.24, so
  // the next call finds 1.04.
  EXPECT_EQ(l.Admit(A("10.0.0.9"), false, t + milliseconds(200)), V::kTooFast);
  EXPECT_EQ(l.Admit(A("10.0.0.9"), false, t + milliseconds(260)), V::kAdmit);
  EXPECT_EQ(l.Admit(A("10.0.0.9"), false, t + milliseconds(260)), V::kTooFast);
  // A long quiet fills the bucket only to its size.
  const auto later = t + std::chrono::seconds(60);
  // 60 s would bring 240 tokens, but the bucket stops at 4.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l.Admit(A("10.0.0.3"), false, later), V::kAdmit) << i;
  EXPECT_EQ(l.Admit(A("10.0.0.3"), false, later), V::kTooFast);
  // 4 at first, 1 board caller, 1 after the refill and 4 at the end.
  EXPECT_EQ(l.Connections(), 10);  // refused ones never count
}

}  // namespace
}  // namespace doord
