// Who may use the wall: one-time links and the sessions they are traded
// for, all held in the wall's memory only (so every session ends when the
// wall does).
//
// A link is what molvan-wall prints for the sysop to open: a random secret
// good for one exchange, within Limits::link of its making. The page
// trades it, in its WebSocket's first message, for a session: another
// random secret, which the page keeps in its tab (sessionStorage, which no
// page of another port can read) and shows in the first message of every
// WebSocket it opens. A session ends Limits::idle after its last page went
// (a page reconnecting in time keeps it), and in any case Limits::life
// after it was made.
//
// Each link and so each session has an Access: kFull may take a node's
// keyboard, kWatch never can, on whatever wall it is shown.
//
// Not thread-safe: the wall's one thread uses it. Secrets are compared in
// time that does not depend on where they differ.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wall {

enum class Access { kFull, kWatch };

class Credentials {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    Clock::duration link = std::chrono::minutes(5);
    Clock::duration idle = std::chrono::hours(1);
    Clock::duration life = std::chrono::hours(24);
    // Beyond these the oldest link or session goes.
    size_t links = 32;
    size_t sessions = 64;
  };

  explicit Credentials(Limits limits) : limits_(limits) {}

  // A new link's secret; "" when the host gives no random bytes.
  std::string NewLink(Access access, Clock::time_point now);

  // Trades a link's secret for a new session's: the session's secret and
  // its access, or nullopt when the link is unknown, used or too old. A
  // link is used by its first exchange, whatever comes of it.
  std::optional<std::string> Exchange(std::string_view link, Clock::time_point now, Access& access);

  // The access of a session that holds now; nullopt when it is unknown or
  // has ended.
  std::optional<Access> Check(std::string_view session, Clock::time_point now);

  // A page of the session opens or goes; the session does not idle while
  // one is open.
  void PageOpened(std::string_view session);
  void PageClosed(std::string_view session, Clock::time_point now);

  // Forgets every link and session that has ended by now.
  void Expire(Clock::time_point now);

  size_t Sessions() const { return sessions_.size(); }

 private:
  struct Link {
    std::string secret;
    Access access;
    Clock::time_point made;
  };
  struct Session {
    std::string secret;
    Access access;
    Clock::time_point made, lastPage;
    int pages = 0;
  };
  bool Ended(const Session& s, Clock::time_point now) const;
  Session* Find(std::string_view secret);

  Limits limits_;
  std::vector<Link> links_;        // oldest first
  std::vector<Session> sessions_;  // oldest first
};

}  // namespace wall
