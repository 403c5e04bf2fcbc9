// The caller's keys that begin with ESC, decoded by a table of states.
#include "kit/input/callerkeys.h"

#include "kit/core/session.h"
#include "kit/input/getkey.h"

namespace molvan {

namespace {

// Decodes the bytes after an ESC with a small table-driven state machine. ReadCallerSequence
// fetches bytes one at a time and passes them to KeySequenceFeed, which looks up the current
// state's rules and either moves the KeySequence on or ends the key. Finished gives a completed
// key its meaning, and KeySequenceCutOff gives one for a key that stopped early. A KeySequence
// serves one key and must start fresh for the next.
enum class Action : uint8_t { Take, Finish };

// For each state, the byte ranges that go on with it, in order; a byte of
// no range breaks the key off.
struct Rule {
  uint8_t from, to;
  Action action;
  SequenceState next;
};

using enum SequenceState;

constexpr Rule kEsc[] = {{'[', '[', Action::Take, CsiStart}, {'O', 'O', Action::Take, Ss3Start}};
// Intermediate bytes (0x20-0x2F) end a key here: rxvt ends keys with "$",
// and no terminal's key has one in the middle.
constexpr Rule kCsiStart[] = {{'[', '[', Action::Take, LinuxFKey},
                              {0x30, 0x3F, Action::Take, CsiParams},
                              {0x20, 0x7E, Action::Finish, CsiParams}};
constexpr Rule kCsiParams[] = {{0x30, 0x3F, Action::Take, CsiParams}, {0x20, 0x7E, Action::Finish, CsiParams}};
constexpr Rule kLinuxFKey[] = {{0x40, 0x7E, Action::Finish, LinuxFKey}};
constexpr Rule kSs3Start[] = {{0x30, 0x3F, Action::Take, Ss3Params}, {0x40, 0x7E, Action::Finish, Ss3Start}};
constexpr Rule kSs3Params[] = {{0x30, 0x3F, Action::Take, Ss3Params}, {0x40, 0x7E, Action::Finish, Ss3Params}};

struct RuleSet {
  const Rule* rules;
  int count;
};
template <size_t N>
constexpr RuleSet Rules(const Rule (&r)[N]) {
  return {r, int(N)};
}
// By SequenceState, in its order.
constexpr RuleSet kRules[] = {Rules(kEsc),       Rules(kCsiStart), Rules(kCsiParams),
                              Rules(kLinuxFKey), Rules(kSs3Start), Rules(kSs3Params)};

uint8_t ArrowOf(uint8_t final) {
  switch (final) {
    case 'A': case 'a': return kArrowUp;
    case 'B': case 'b': return kArrowDown;
    case 'C': case 'c': return kArrowRight;
    case 'D': case 'd': return kArrowLeft;
    default: return 0;
  }
}

// The keypad in application mode, SS3 "j" to "y".
constexpr char kKeypad[] = "*+,-./0123456789";

CallerKey Finished(const KeySequence& s, uint8_t final) {
  CallerKey key;
  key.kind = CallerKeyKind::Other;
  const bool ss3 = s.state == Ss3Start || s.state == Ss3Params;
  // The state is still the one in which the final byte arrived. ESC "[[A" is a function key, so
  // its "A" must not count as an arrow.
  if (s.state != LinuxFKey) {
    if (const uint8_t arrows = ArrowOf(final)) {
      key.kind = CallerKeyKind::Arrow;
      key.arrows = arrows;
      return key;
    }
  }
  if (ss3 && !s.params) {
    char typed = 0;
    // "p" is 6 past "j", and kKeypad[6] is "0".
    if (final >= 'j' && final <= 'y') typed = kKeypad[final - 'j'];
    if (final == 'X') typed = '=';
    if (final == 'M') typed = 13;
    if (typed) {
      key.kind = CallerKeyKind::Character;
      key.ch = typed;
    }
  }
  return key;
}

}  // namespace

SequenceStep KeySequenceFeed(KeySequence& s, uint8_t byte, CallerKey& key) {
  const RuleSet& set = kRules[int(s.state)];
  for (int i = 0; i < set.count; ++i) {
    const Rule& r = set.rules[i];
    if (byte < r.from || byte > r.to) continue;
    // Only matched bytes count, so ESC then "N" leaves length 0 and is cut off as ESC alone.
    ++s.length;
    if (r.action == Action::Finish) {
      key = Finished(s, byte);
      return SequenceStep::Whole;
    }
    if (byte >= 0x30 && byte <= 0x3F) s.params = true;
    s.state = r.next;
    // Checked after the finishing rules, so a final byte that is itself the 32nd still completes
    // its key.
    if (s.length >= kMaxSequenceBytes) {
      key = KeySequenceCutOff(s);
      return SequenceStep::Whole;
    }
    return SequenceStep::More;
  }
  key = KeySequenceCutOff(s);
  return SequenceStep::Broken;
}

CallerKey KeySequenceCutOff(const KeySequence& s) {
  CallerKey key;
  key.kind = s.length == 0 ? CallerKeyKind::Escape : CallerKeyKind::Other;
  return key;
}

CallerKey ReadCallerSequence() {
  KeySequence s;
  CallerKey key;
  for (;;) {
    const int byte = GetCallerCharWithin(kSequenceWaitMs);
    if (byte < 0) {
      key = KeySequenceCutOff(s);
      break;
    }
    const SequenceStep step = KeySequenceFeed(s, uint8_t(byte), key);
    if (step == SequenceStep::More) continue;
    // Only a breaking byte goes back; a byte that gave Whole belongs to the key and is used up.
    if (step == SequenceStep::Broken) UngetCallerChar(char(byte));
    break;
  }
  Root->Session->KeySource = 2;
  return key;
}

char CallerEscapeKey() {
  const CallerKey key = ReadCallerSequence();
  switch (key.kind) {
    case CallerKeyKind::Escape: return 27;
    case CallerKeyKind::Character: return key.ch;
    // Arrows end here too, their direction dropped.
    default: return 0;
  }
}

}  // namespace molvan
