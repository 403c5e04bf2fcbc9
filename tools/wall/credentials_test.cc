// Links and sessions: a link is traded once and only while it is new, its
// access goes with the session, and a session ends when it idles with no
// page, when it has lived its time, and with the wall (nothing of it is
// kept anywhere else).
#include "tools/wall/credentials.h"

#include <gtest/gtest.h>

namespace {

using wall::Access;
using wall::Credentials;
using namespace std::chrono_literals;

// The counts are small so that a test can go one past them: five links against 4, four sessions
// against 3.
Credentials::Limits Short() {
  Credentials::Limits l;
  l.link = 5min;
  l.idle = 1h;
  l.life = 24h;
  l.links = 4;
  l.sessions = 3;
  return l;
}

// Time is passed in as offsets from this fixed point, so hours of idling are tested without
// waiting.
const Credentials::Clock::time_point t0{};

TEST(CredentialsTest, ALinkIsTradedOnceWhileItIsNewAndGivesItsAccess) {
  Credentials c(Short());
  for (Access kind : {Access::kFull, Access::kWatch}) {
    const std::string link = c.NewLink(kind, t0);
    ASSERT_FALSE(link.empty());
    // Starts as the opposite of the expected access, so the check below passes only if Exchange
    // wrote to it.
    Access access = kind == Access::kFull ? Access::kWatch : Access::kFull;
    const auto session = c.Exchange(link, t0 + 1min, access);
    ASSERT_TRUE(session.has_value());
    EXPECT_NE(*session, link);
    EXPECT_EQ(access, kind);
    EXPECT_EQ(c.Check(*session, t0 + 2min), kind);
    EXPECT_FALSE(c.Exchange(link, t0 + 2min, access)) << "a link traded twice";
  }
  const std::string old = c.NewLink(Access::kFull, t0);
  Access access;
  EXPECT_FALSE(c.Exchange(old, t0 + 5min + 1s, access)) << "a link past its minutes";
  // Well within time at t0, so what is refused here is a secret that was never given out.
  EXPECT_FALSE(c.Exchange(std::string(43, 'A'), t0, access));
  EXPECT_FALSE(c.Check(std::string(43, 'A'), t0));
  EXPECT_FALSE(c.Check("", t0));
}

TEST(CredentialsTest, ASessionEndsIdleWithoutAPageAndAtTheEndOfItsLife) {
  Credentials c(Short());
  Access access;
  const std::string s = *c.Exchange(c.NewLink(Access::kFull, t0), t0, access);
  EXPECT_TRUE(c.Check(s, t0 + 59min));
  c.PageOpened(s);
  // Five hours is far beyond the idle hour but within the 24 hours of life, so the open page alone
  // explains the result.
  EXPECT_TRUE(c.Check(s, t0 + 5h)) << "a page kept open keeps its session";
  c.PageClosed(s, t0 + 5h);
  EXPECT_TRUE(c.Check(s, t0 + 5h + 59min));
  // Idling counts from the close at 5h: 59 minutes later the session holds, and at 6h + 1s it is a
  // second over.
  EXPECT_FALSE(c.Check(s, t0 + 6h + 1s)) << "idle for an hour";

  const std::string kept = *c.Exchange(c.NewLink(Access::kFull, t0), t0, access);
  // This page is never closed, so idling cannot be what ends the session below.
  c.PageOpened(kept);
  EXPECT_TRUE(c.Check(kept, t0 + 23h));
  EXPECT_FALSE(c.Check(kept, t0 + 24h + 1s)) << "past its day, page or no page";
  c.Expire(t0 + 24h + 1s);
  EXPECT_EQ(c.Sessions(), 0u);
}

TEST(CredentialsTest, TheOldestGoesBeyondTheLimits) {
  Credentials c(Short());
  std::vector<std::string> links;
  for (int i = 0; i < 5; ++i) links.push_back(c.NewLink(Access::kWatch, t0));
  Access access;
  EXPECT_FALSE(c.Exchange(links[0], t0, access)) << "the oldest of five links kept";
  std::vector<std::string> sessions;
  // Links 1 to 4 survived and each makes a session; the fourth pushes out the first, leaving
  // three.
  for (int i = 1; i < 5; ++i) sessions.push_back(*c.Exchange(links[size_t(i)], t0, access));
  EXPECT_EQ(c.Sessions(), 3u);
  EXPECT_FALSE(c.Check(sessions[0], t0));
  EXPECT_TRUE(c.Check(sessions[3], t0));
}

}  // namespace
