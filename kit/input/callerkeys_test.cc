// The caller's keys: the escape sequences of today's terminals through the
// decoder and through the prompts and chats on a loopback line, ESC alone,
// sequences in pieces and cut off; UTF-8 typed at a code page 437 line;
// typed-ahead text in the chats taken at once.
#include "kit/input/callerkeys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/getkey.h"
#include "kit/input/input_fixture.h"
#include "kit/input/inputkey.h"
#include "kit/input/linechat.h"
#include "kit/input/prompts.h"
#include "kit/input/splitchat.h"
#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"
#include "tests/support/loopback_port.h"

namespace molvan {

namespace input_test {
namespace {

using testing_support::RunToExit;

// ---------------------------------------------------------------------------
// The decoder alone.

struct SequenceCase {
  const char* name;
  const char* sent;  // after the ESC
  CallerKeyKind kind;
  uint8_t arrows = 0;
  char ch = 0;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

using enum CallerKeyKind;

const SequenceCase kSequences[] = {
    // Cursor keys, normal and application mode, with modifiers.
    {"Up", "[A", Arrow, kArrowUp},
    {"Down", "[B", Arrow, kArrowDown},
    {"Right", "[C", Arrow, kArrowRight},
    {"Left", "[D", Arrow, kArrowLeft},
    {"UpApplication", "OA", Arrow, kArrowUp},
    {"LeftApplication", "OD", Arrow, kArrowLeft},
    {"CtrlRight", "[1;5C", Arrow, kArrowRight},
    {"ShiftAltDown", "[1;4B", Arrow, kArrowDown},
    {"RxvtShiftUp", "[a", Arrow, kArrowUp},
    {"RxvtCtrlLeft", "Od", Arrow, kArrowLeft},
    // Editing keys.
    {"HomeXterm", "[H", Other},
    {"EndXterm", "[F", Other},
    {"HomeApplication", "OH", Other},
    {"HomeVt220", "[1~", Other},
    {"Insert", "[2~", Other},
    {"Delete", "[3~", Other},
    {"EndVt220", "[4~", Other},
    {"PgUp", "[5~", Other},
    {"PgDn", "[6~", Other},
    {"HomeRxvt", "[7~", Other},
    {"CtrlDelete", "[3;5~", Other},
    {"RxvtShiftInsert", "[2$", Other},
    {"RxvtCtrlInsert", "[2^", Other},
    {"ShiftTab", "[Z", Other},
    // Function keys: xterm, VT100, PuTTY, the Linux console.
    {"F1Xterm", "OP", Other},
    {"F4Xterm", "OS", Other},
    {"F5Xterm", "[15~", Other},
    {"F6Xterm", "[17~", Other},
    {"F10Xterm", "[21~", Other},
    {"F12Xterm", "[24~", Other},
    {"ShiftF1Xterm", "[1;2P", Other},
    {"CtrlF5Xterm", "[15;5~", Other},
    {"ShiftF1OldXterm", "O2P", Other},
    {"F1PuTTY", "[11~", Other},
    {"F4PuTTY", "[14~", Other},
    {"F10PuTTYVt100", "OY", Other},
    {"F12PuTTYVt100", "O[", Other},
    {"F1Linux", "[[A", Other},
    {"F5Linux", "[[E", Other},
    {"F20Vt220", "[34~", Other},
    // The keypad in application mode types its character.
    {"Keypad0", "Op", Character, 0, '0'},
    {"Keypad9", "Oy", Character, 0, '9'},
    {"KeypadStar", "Oj", Character, 0, '*'},
    {"KeypadMinus", "Om", Character, 0, '-'},
    {"KeypadEquals", "OX", Character, 0, '='},
    {"KeypadEnter", "OM", Character, 0, 13},
    // No key, but read whole all the same.
    {"MouseReport", "[<0;12;5M", Other},
};

class SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTest, IsTakenWhole) {
  const SequenceCase& c = GetParam();
  const std::string sent = c.sent;
  KeySequence s;
  CallerKey key;
  for (size_t i = 0; i + 1 < sent.size(); ++i)
    ASSERT_EQ(KeySequenceFeed(s, uint8_t(sent[i]), key), SequenceStep::More) << "byte " << i;
  ASSERT_EQ(KeySequenceFeed(s, uint8_t(sent.back()), key), SequenceStep::Whole);
  EXPECT_EQ(key.kind, c.kind);
  EXPECT_EQ(key.arrows, c.arrows);
  EXPECT_EQ(key.ch, c.ch);
}

INSTANTIATE_TEST_SUITE_P(Keys, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// A byte that cannot go on ends the key before it: ESC alone, or the
// sequence so far, dropped.
struct BrokenCase {
  const char* name;
  std::string sent;  // after the ESC; its last byte breaks the key off
  CallerKeyKind kind;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

const BrokenCase kBroken[] = {
    {"EscThenALetter", "N", Escape},
    {"EscThenEsc", "\x1b", Escape},
    {"EscThenEnter", "\r", Escape},
    {"EscThenAHighByte", "\x94", Escape},
    {"CsiThenEnter", "[\r", Other},
    {"CsiParametersThenEsc", "[1;\x1b", Other},
    {"Ss3ThenABlank", "O ", Other},
    {"LinuxThenADigit", "[[1", Other},
    {"CsiThenDel", "[\x7f", Other},
};

class BrokenSequenceTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenSequenceTest, EndsBeforeTheByte) {
  const BrokenCase& c = GetParam();
  KeySequence s;
  CallerKey key;
  for (size_t i = 0; i + 1 < c.sent.size(); ++i) ASSERT_EQ(KeySequenceFeed(s, uint8_t(c.sent[i]), key), SequenceStep::More);
  ASSERT_EQ(KeySequenceFeed(s, uint8_t(c.sent.back()), key), SequenceStep::Broken);
  EXPECT_EQ(key.kind, c.kind);
  EXPECT_EQ(key.arrows, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, BrokenSequenceTest, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(KeySequenceTest, CutOffIsEscAloneOrASequenceDropped) {
  KeySequence s;
  EXPECT_EQ(KeySequenceCutOff(s).kind, Escape);
  CallerKey key;
  for (char c : std::string("[1;5")) ASSERT_EQ(KeySequenceFeed(s, uint8_t(c), key), SequenceStep::More);
  EXPECT_EQ(KeySequenceCutOff(s).kind, Other);
  EXPECT_EQ(KeySequenceCutOff(s).arrows, 0);
}

TEST(KeySequenceTest, AnEndlessSequenceEndsAtItsLimit) {
  KeySequence s;
  CallerKey key;
  ASSERT_EQ(KeySequenceFeed(s, '[', key), SequenceStep::More);
  for (int i = 2; i < kMaxSequenceBytes; ++i) ASSERT_EQ(KeySequenceFeed(s, '1', key), SequenceStep::More) << i;
  EXPECT_EQ(KeySequenceFeed(s, '1', key), SequenceStep::Whole);
  EXPECT_EQ(key.kind, Other);
}

// ---------------------------------------------------------------------------
// Through the kit, from a caller on a loopback line (the FOSSIL driver).

class CallerKeyTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 9600);
  }
  void TearDown() override {
    pc::SetIdleHook(nullptr);
    InputTest::TearDown();
    pc::LinesReset();
  }
  void Send(const std::string& bytes) { pc::LoopbackSend(loop, bytes); }
  // The first piece now, then one more at each look at the keyboard, as
  // the pieces of a key arrive over a slow line.
  void SendInPieces(const std::vector<std::string>& pieces) {
    Send(pieces.front());
    feed.script = [this, pieces, next = size_t(1)]() mutable {
      if (next < pieces.size()) Send(pieces[next++]);
    };
  }
  // Runs f once, when the kit has taken everything the caller sent.
  void WhenCallerDone(std::function<void()> f) {
    feed.script = [this, f, done = false]() mutable {
      if (done || pc::LineAvailable(loop) > 0 || Root->Session->CallerCharHeld) return;
      done = true;
      f();
    };
  }
  pc::Line* loop = nullptr;
};

class CallerSequenceKeyTest : public CallerKeyTest, public ::testing::WithParamInterface<SequenceCase> {};

// At a prompt: an arrow sets its flags, any other key is taken whole and
// gives 0 (a keypad key its character), and the text after it is text.
TEST_P(CallerSequenceKeyTest, AtAPromptInOneRead) {
  const SequenceCase& c = GetParam();
  Send(std::string("\x1b") + c.sent + "q");
  const char key = GetInputKey();
  EXPECT_EQ(ArrowFlags, c.arrows);
  EXPECT_EQ(key, c.kind == Character ? c.ch : 0);
  EXPECT_EQ(GetInputKey(), 'q');
  EXPECT_EQ(Root->Session->KeySource, 2);
}

TEST_P(CallerSequenceKeyTest, AtAPromptByteByByte) {
  const SequenceCase& c = GetParam();
  std::vector<std::string> pieces{"\x1b"};
  for (const char* p = c.sent; *p; ++p) pieces.push_back(std::string(1, *p));
  pieces.push_back("q");
  SendInPieces(pieces);
  const char key = GetInputKey();
  EXPECT_EQ(ArrowFlags, c.arrows);
  EXPECT_EQ(key, c.kind == Character ? c.ch : 0);
  EXPECT_EQ(GetInputKey(), 'q');
}

INSTANTIATE_TEST_SUITE_P(Keys, CallerSequenceKeyTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// ESC and a letter: ESC alone, then the letter, which answers the prompt.
TEST_F(CallerKeyTest, EscThenALetterIsTwoKeys) {
  Send("\x1bN");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, 0);
  EXPECT_EQ(GetInputKey(), 'N');
  Send("\x1b\x1b[A");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, 0) << "the first ESC alone";
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, kArrowUp);
}

// Nothing after ESC: ESC, once the wait is over; a sequence cut off is
// dropped whole then, and what comes later is text. The wait gives up the
// processor: it looks at the keyboard only a few times.
TEST_F(CallerKeyTest, EscAloneAndASequenceCutOff) {
  int looks = 0;
  feed.script = [&looks] { ++looks; };
  Send("\x1b");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_LE(looks, 5) << "the wait for the rest is no busy loop";
  Send("\x1b[1;");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, 0);
  Send("5Cz");
  EXPECT_EQ(GetInputKey(), '5');
  EXPECT_EQ(GetInputKey(), 'C');
  EXPECT_EQ(GetInputKey(), 'z');
}

// A key whose bytes are all there is taken without giving up the processor
// once, and so is the text behind it.
TEST_F(CallerKeyTest, AWholeSequenceWaitsForNothing) {
  static int idleWaits;
  idleWaits = 0;
  pc::SetIdleHook([] { ++idleWaits; });
  Send("\x1b[1;5C\x1b[15~ab");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, kArrowRight);
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(GetInputKey(), 'a');
  EXPECT_EQ(GetInputKey(), 'b');
  EXPECT_EQ(idleWaits, 0);
}

// PollSession's look at the keyboard gives up no time while the caller's
// character waits to be taken; it does in a local session, where the
// loops leave the line alone, and once nothing waits.
TEST_F(CallerKeyTest, PollSessionWaitsOnlyWhenNoCallersCharacterWaits) {
  static int idleWaits;
  idleWaits = 0;
  pc::SetIdleHook([] { ++idleWaits; });
  Send("x");
  EXPECT_FALSE(PollSession());
  EXPECT_EQ(idleWaits, 0);
  DropInfo.LocalMode = 1;
  EXPECT_FALSE(PollSession());
  EXPECT_EQ(idleWaits, 1);
  DropInfo.LocalMode = 0;
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_FALSE(PollSession());
  EXPECT_EQ(idleWaits, 2);
}

// The supervision goes on while the rest of a key is waited for.
TEST_F(CallerKeyTest, TheSessionCanEndWhileTheRestOfAKeyIsAwaited) {
  pc::AcceptTerminationRequests();
  Send("\x1b[");
  feed.script = [] { pc::NoteTerminationRequest(SIGTERM); };
  EXPECT_EQ(RunToExit([] { GetInputKey(); }), 0);
  EXPECT_TRUE(Said(std::string("\xFE ") + kStoppedByHost));
}

TEST_F(CallerKeyTest, EscAloneEndsThePausePrompt) {
  Send("\x1b");
  PausePrompt();
  EXPECT_EQ(pc::LineAvailable(loop), 0u);
}

// The keys measured leaking at a prompt: none leaves a byte in the text.
TEST_F(CallerKeyTest, CursorAndFunctionKeysLeaveNothingInLineInput) {
  Send("o\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1bOP\x1b[15~\x1bOA\x1b[1;5Dk\r");
  EXPECT_EQ(InputLine(10).str(), "ok");
  const std::string sent = pc::LoopbackTake(loop);
  EXPECT_EQ(sent.find_first_of("~P5A["), std::string::npos) << sent;
}

// CR LF at the page-end prompt answered ns: one Enter; nothing is left to
// answer the next prompt.
TEST_F(CallerKeyTest, NsAndCrLfAnswerOnePrompt) {
  Root->Session->PagingOn = true;
  Send("ns\r\n");
  MorePrompt();
  EXPECT_FALSE(Root->Session->PagingOn);
  EXPECT_EQ(pc::LineAvailable(loop), 0u);
  EXPECT_FALSE(CallerCharWaiting());
}

// ---------------------------------------------------------------------------
// UTF-8 typed at a code page 437 line: one character each, echoed as the
// line's code page, erased by one backspace.

TEST_F(CallerKeyTest, Utf8LettersInLineInput) {
  Send("\xC3\xB6x\r");
  EXPECT_EQ(InputLine(2).str(), "\x94x") << "ö is one character of two";
  Send("h\xC3\xA4\x7f\x7fz\r");
  EXPECT_EQ(InputLine(5).str(), "z");
  const std::string sent = pc::LoopbackTake(loop);
  EXPECT_NE(sent.find("h\x84\b \b\b \bz"), std::string::npos) << sent;
}

// "€" and an emoji, which code page 437 lacks: one "?" each, and one
// backspace erases each; the prompt before the field is never erased.
TEST_F(CallerKeyTest, Utf8CharactersCodePage437LacksInLineInput) {
  Send("5\xE2\x82\xAC \xF0\x9F\x98\x80!\r");
  EXPECT_EQ(InputLine(20).str(), "5? ?!");
  pc::LoopbackTake(loop);
  Send("\xE2\x82\xAC\x7f\x7fok\r");
  EXPECT_EQ(InputLine(20).str(), "ok");
  EXPECT_EQ(pc::LoopbackTake(loop), "?\b \bok");
}

TEST_F(CallerKeyTest, Utf8LettersInLineChat) {
  Send("\xC3\xA4\xC3\xB6\x7f\xE2\x94\x80!");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "\x84\xC4!");
}

TEST_F(CallerKeyTest, Utf8LettersInSplitChat) {
  Send("\xC3\xA4\xC3\xB6\x7f\xE2\x94\x80!");
  std::string row;
  WhenCallerDone([&row] {
    row = Row(12);
    pc::KeyboardPush(27);
  });
  SplitChat();
  EXPECT_EQ(row, " \x84\xC4!");
}

// ---------------------------------------------------------------------------
// The chats: keys of the caller's that begin with ESC type nothing, and
// text typed ahead is all taken before the loop gives up the processor.

TEST_F(CallerKeyTest, CursorAndFunctionKeysTypeNothingInLineChat) {
  Send("a\x1b[Ab\x1bOPc\x1b[15~d\x1b[1;5Ce\x1bOpf");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "abcde0f");
}

TEST_F(CallerKeyTest, CursorAndFunctionKeysTypeNothingInSplitChat) {
  Send("a\x1b[Ab\x1bOPc\x1b[15~d\x1bNe");
  std::string row;
  WhenCallerDone([&row] {
    row = Row(12);
    pc::KeyboardPush(27);
  });
  SplitChat();
  EXPECT_EQ(row, " abcdNe");
}

// The caller's ESC alone, or a key read whole, never ends the chat, even
// when a local key sends the cycle through ChatKey.
TEST_F(CallerKeyTest, TheCallersKeysThroughChatKeyDoNotEndLineChat) {
  pc::KeyboardPush('L');
  Send("\x1b[Az\x1b");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "zL");
}

const std::string kForty = "The quick brown fox jumps over a lazy do";

// What the caller's terminal shows of what it received, without the ANSI
// sequences (colours, cursor moves) between the characters.
std::string Shown(const std::string& sent) {
  std::string text;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] != '\x1b') {
      text += sent[i];
      continue;
    }
    i += 2;  // ESC "["
    while (i < sent.size() && !(sent[i] >= 0x40 && sent[i] <= 0x7E)) ++i;
  }
  return text;
}

// What the screen and the caller have at the chat's first idle wait, when
// the sysop then ends the chat with the key given.
struct FirstIdle {
  static inline bool seen = false;
  static inline std::string row;
  static inline pc::Line* loop = nullptr;
  static inline std::string sent;
  static inline int screenRow = 1;
  static inline Key end;
  static void Hook() {
    if (seen) return;
    seen = true;
    row = testing_support::ScreenRow(screenRow);
    sent = pc::LoopbackTake(loop);
    pc::KeyboardPush(end.ch, end.scan);
  }
  static void Watch(pc::Line* line, int onRow, Key endKey) {
    seen = false;
    loop = line;
    screenRow = onRow;
    end = endKey;
    pc::SetIdleHook(Hook);
  }
};

TEST_F(CallerKeyTest, LineChatTakesFortyTypedCharactersBeforeItWaits) {
  ASSERT_EQ(kForty.size(), 40u);
  Send(kForty);
  FirstIdle::Watch(loop, 1, Ext(kF1));
  LineChat(1);
  ASSERT_TRUE(FirstIdle::seen);
  EXPECT_EQ(FirstIdle::row.substr(0, 40), kForty);
  EXPECT_NE(Shown(FirstIdle::sent).find(kForty), std::string::npos) << FirstIdle::sent;
}

TEST_F(CallerKeyTest, SplitChatTakesFortyTypedCharactersBeforeItWaits) {
  Send(kForty);
  FirstIdle::Watch(loop, 12, Key{27, 0});
  SplitChat();
  ASSERT_TRUE(FirstIdle::seen);
  EXPECT_EQ(FirstIdle::row.substr(1, 40), kForty);
  EXPECT_NE(Shown(FirstIdle::sent).find(kForty), std::string::npos) << FirstIdle::sent;
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
