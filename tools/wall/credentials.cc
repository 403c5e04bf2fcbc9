// The wall's links and sessions.
#include "tools/wall/credentials.h"

#include <algorithm>

#include "tools/wall/token.h"

namespace wall {

std::string Credentials::NewLink(Access access, Clock::time_point now) {
  std::string secret;
  if (!MakeToken(secret)) return {};
  // Outdated links go first, so a valid one is pushed out only when the list is still full. New
  // ones are added at the back, so the front is the oldest.
  Expire(now);
  if (links_.size() >= limits_.links) links_.erase(links_.begin());
  links_.push_back({secret, access, now});
  return secret;
}

std::optional<std::string> Credentials::Exchange(std::string_view link, Clock::time_point now, Access& access) {
  // Every one compared, the match or not, so that the time tells nothing.
  auto found = links_.end();
  for (auto it = links_.begin(); it != links_.end(); ++it)
    if (SameToken(link, it->secret)) found = it;
  if (found == links_.end()) return std::nullopt;
  const Link used = *found;
  // Removed before its age is checked: a link works once, and it is spent even when it proves too
  // old or no session token can be made.
  links_.erase(found);
  if (now - used.made > limits_.link) return std::nullopt;
  std::string secret;
  if (!MakeToken(secret)) return std::nullopt;
  Expire(now);
  if (sessions_.size() >= limits_.sessions) sessions_.erase(sessions_.begin());
  // Both times start at now, so a session that never opens a page runs into the idle limit as
  // well.
  sessions_.push_back({secret, used.access, now, now, 0});
  access = used.access;
  return secret;
}

Credentials::Session* Credentials::Find(std::string_view secret) {
  Session* found = nullptr;
  for (Session& s : sessions_)
    if (SameToken(secret, s.secret)) found = &s;
  return found;
}

bool Credentials::Ended(const Session& s, Clock::time_point now) const {
  // The life limit holds even with pages open; the idle limit counts only while none is.
  return now - s.made > limits_.life || (s.pages == 0 && now - s.lastPage > limits_.idle);
}

std::optional<Access> Credentials::Check(std::string_view session, Clock::time_point now) {
  const Session* s = Find(session);
  // An ended session may still be listed, since Expire runs only when links or sessions are made.
  if (!s || Ended(*s, now)) return std::nullopt;
  return s->access;
}

void Credentials::PageOpened(std::string_view session) {
  if (Session* s = Find(session)) ++s->pages;
}

void Credentials::PageClosed(std::string_view session, Clock::time_point now) {
  Session* s = Find(session);
  // The session may have been dropped while its page was open, and the count must not fall below
  // zero.
  if (!s || s->pages == 0) return;
  --s->pages;
  s->lastPage = now;
}

void Credentials::Expire(Clock::time_point now) {
  std::erase_if(links_, [&](const Link& l) { return now - l.made > limits_.link; });
  std::erase_if(sessions_, [&](const Session& s) { return Ended(s, now); });
}

}  // namespace wall
