/*
 * Reads the opening strings of an rlogin connection and takes them apart. ParseRlogin keeps
 * nothing between calls, so it must be given all the bytes from the start each time. SplitTag
 * works on a server user, DoorOfTerminal and SpeedOfTerminal on a terminal string.
 */
#include "tools/doord/rlogin.h"

#include "tools/doord/config.h"

namespace doord {

RloginParse ParseRlogin(std::string_view bytes, RloginHandshake& out, size_t& used, std::string& why) {
  if (bytes.empty()) return RloginParse::kIncomplete;
  if (bytes[0] != '\0') {
    why = "it does not begin with a zero byte";
    return RloginParse::kBad;
  }
  static const char* const kNames[3] = {"client user", "server user", "terminal type"};
  std::string* fields[3] = {&out.clientUser, &out.serverUser, &out.terminal};
  size_t at = 1;
  for (int f = 0; f < 3; ++f) {
    const size_t end = bytes.find('\0', at);
    // An unfinished string is measured by what has come so far: 128 bytes without a zero byte are
    // incomplete, 129 are already refused.
    const size_t length = (end == std::string_view::npos ? bytes.size() : end) - at;
    if (length > kMaxRloginField) {
      why = std::string("the ") + kNames[f] + " is longer than " + std::to_string(kMaxRloginField) + " bytes";
      return RloginParse::kBad;
    }
    if (end == std::string_view::npos) return RloginParse::kIncomplete;
    fields[f]->assign(bytes.substr(at, length));
    at = end + 1;
  }
  // `used` is set only here, while `out` may hold the first strings after any other result.
  used = at;
  return RloginParse::kWhole;
}

bool SplitTag(std::string_view user, std::string& tag, std::string& name, std::string& why) {
  tag.clear();
  if (user.empty() || user[0] != '[') {
    // Only a "]" with no "[" anywhere is refused; "a[b]" is a plain name.
    if (user.find(']') != std::string_view::npos && user.find('[') == std::string_view::npos) {
      why = "a \"]\" without its \"[\"";
      return false;
    }
    name.assign(user);
    return true;
  }
  const size_t close = user.find(']');
  if (close == std::string_view::npos) {
    why = "the tag has no closing \"]\"";
    return false;
  }
  // For "[AB]joe" close is 3, so the tag is the 2 characters from index 1 and the name starts at
  // 4.
  const std::string_view t = user.substr(1, close - 1);
  if (t.empty()) {
    why = "the tag is empty";
    return false;
  }
  if (t.size() > kMaxNameLength) {
    why = "the tag is longer than " + std::to_string(kMaxNameLength) + " characters";
    return false;
  }
  for (char c : t) {
    if (uint8_t(c) <= ' ' || uint8_t(c) >= 0x7F || c == '[') {
      why = "the tag holds a blank, a control or a character beyond ASCII";
      return false;
    }
  }
  tag.assign(t);
  name.assign(user.substr(close + 1));
  return true;
}

std::string DoorOfTerminal(std::string_view terminal) {
  constexpr std::string_view kPrefix = "xtrn=";
  if (terminal.size() < kPrefix.size()) return {};
  // Case is ignored in the prefix only: "XTRN=Chess/9600" gives "Chess".
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    char c = terminal[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kPrefix[i]) return {};
  }
  const std::string_view rest = terminal.substr(kPrefix.size());
  return std::string(rest.substr(0, rest.find('/')));
}

long SpeedOfTerminal(std::string_view terminal) {
  const size_t slash = terminal.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == terminal.size()) return 0;
  long speed = 0;
  for (char c : terminal.substr(slash + 1)) {
    // Testing before multiplying keeps the result at 1000000009 or less, which fits a 32-bit long.
    if (c < '0' || c > '9' || speed > 100000000) return 0;
    speed = speed * 10 + (c - '0');
  }
  return speed;
}

}  // namespace doord
