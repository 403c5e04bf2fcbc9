/*
 * Decides whether a caller's tag, address and password fit a configured board. CheckBoard tests
 * them in that order, while IsBoardAddress looks at the address alone, across all boards.
 */
#include "tools/doord/boards.h"

#include <cstdint>

namespace doord {

namespace {

bool SameTag(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds ASCII letters only, whatever the locale.
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool Inside(const BoardConfig& b, const Address& a) {
  for (const Network& n : b.allow)
    if (n.Contains(a)) return true;
  return false;
}

}  // namespace

bool SameSecret(std::string_view given, std::string_view secret) {
  // Every byte of the longer one is looked at, whatever differs first.
  const size_t n = given.size() > secret.size() ? given.size() : secret.size();
  // Starting at 1 for unequal lengths keeps a secret followed by zero bytes from matching, since
  // the shorter side is padded with zeros below.
  volatile uint8_t diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = i < given.size() ? uint8_t(given[i]) : 0;
    const uint8_t b = i < secret.size() ? uint8_t(secret[i]) : 0;
    diff = uint8_t(diff | (a ^ b));
  }
  return diff == 0;
}

BoardCheck CheckBoard(const Config& config, std::string_view tag, const Address& from, std::string_view password,
                      const BoardConfig*& board) {
  board = nullptr;
  for (const BoardConfig& b : config.boards) {
    // The first board with this tag decides; a later one with the same tag is not tried.
    if (!SameTag(b.tag, tag)) continue;
    if (!Inside(b, from)) return BoardCheck::kNotAllowed;
    // Reached only from an allowed address, so strangers never see kWrongPassword. A board without
    // a password ignores what was given.
    if (!b.password.empty() && !SameSecret(password, b.password)) return BoardCheck::kWrongPassword;
    // Points into config, so it is valid only while config.boards is unchanged.
    board = &b;
    return BoardCheck::kAllowed;
  }
  return BoardCheck::kNotAllowed;
}

bool IsBoardAddress(const Config& config, const Address& from) {
  for (const BoardConfig& b : config.boards)
    if (Inside(b, from)) return true;
  return false;
}

}  // namespace doord
