// The caller's side of the line, through the FOSSIL driver on a loopback
// line: the caller's keys, carrier, ring, the modem commands of events,
// and what the caller types in the chats.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include "kit/core/session.h"
#include "kit/input/chatkey.h"
#include "kit/input/getkey.h"
#include "kit/input/input_fixture.h"
#include "kit/input/inputkey.h"
#include "kit/input/linechat.h"
#include "kit/input/prompts.h"
#include "kit/input/splitchat.h"
#include "kit/serial/port.h"
#include "pc/dos/system.h"
#include "pc/line/line.h"
#include "pc/line/loopback.h"
#include "pc/video/console.h"
#include "tests/support/loopback_port.h"

namespace molvan {

namespace input_test {
namespace {

using testing_support::RunToExit;

class CallerTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 9600);  // FOSSIL
  }
  void TearDown() override {
    InputTest::TearDown();
    pc::LinesReset();
  }
  void Send(const std::string& bytes) { pc::LoopbackSend(loop, bytes); }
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

struct SequenceCase {
  const char* name;
  const char* sent;
  uint8_t arrows;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class CallerSequenceTest : public CallerTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(CallerSequenceTest, IsConsumedWhole) {
  Send(GetParam().sent);
  Send("q");
  EXPECT_EQ(GetInputKey(), 0);
  EXPECT_EQ(ArrowFlags, GetParam().arrows);
  EXPECT_EQ(GetInputKey(), 'q');
  EXPECT_EQ(Root->Session->KeySource, 2);
}

INSTANTIATE_TEST_SUITE_P(Keys, CallerSequenceTest,
                         ::testing::Values(SequenceCase{"Up", "\x1b[A", kArrowUp},
                                           SequenceCase{"Down", "\x1b[B", kArrowDown},
                                           SequenceCase{"Left", "\x1b[D", kArrowLeft},
                                           SequenceCase{"Right", "\x1b[C", kArrowRight},
                                           SequenceCase{"Other", "\x1b[Z", 0}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST_F(CallerTest, TheCallersKeyComesFirstAndTheLocalOneWaits) {
  pc::KeyboardPush('l');
  Send("c");
  EXPECT_EQ(GetKey(), 'c');
  EXPECT_EQ(Root->Session->KeySource, 2);
  EXPECT_EQ(GetKey(), 'l');
  EXPECT_EQ(Root->Session->KeySource, 1);
}

TEST_F(CallerTest, ChatKeyHandsBackTheCallersEsc) {
  Send("\x1b");
  EXPECT_EQ(ChatKey(), 27);
}

TEST_F(CallerTest, ABufferedCharacterIsNotTakenWithoutCarrier) {
  Send("z");
  pc::LoopbackSetCarrier(loop, false);
  EXPECT_EQ(RunToExit([] { GetKey(); }), 0);
  EXPECT_TRUE(Said("\xFE Lost carrier"));
}

TEST_F(CallerTest, WithoutCarrierCheckADroppedLineIsNotNoticed) {
  Root->Session->CarrierCheck = false;
  pc::LoopbackSetCarrier(loop, false);
  EXPECT_FALSE(PollSession());
}

TEST_F(CallerTest, EventsTakeTheModemOffHookAndHangUp) {
  SessionState& s = *Root->Session;
  NodeConfig.OffHookCommand = "ATH1";
  s.NextEvent.Time = "12:00";
  s.NextEvent.Flags = 0x80;
  s.LastMinute = 59;
  SetTime(12, 0, 0);
  pc::LoopbackTake(loop);
  PollSession();
  EXPECT_EQ(pc::LoopbackTake(loop), "ATH1\r");
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0);

  s.NextEvent.Time = "12:01";
  s.NextEvent.Flags = 0x40;
  SetTime(12, 1, 0);
  pc::LoopbackSetHangUpOnDtr(loop, true);
  PollSession();
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 1);
}

TEST_F(CallerTest, IncomingCallAlertDuringALocalSession) {
  DropInfo.LocalMode = 1;
  NodeConfig.RingAlert = 1;
  NodeConfig.RingFlash = 1;
  pc::KeyboardFlags() = 0x70;
  int looks = 0;
  feed.script = [&looks] { ++looks; };
  Send("\r");  // the FOSSIL driver's ring: the modem's RING line waits
  PollSession();
  EXPECT_EQ(Root->Session->StatusPage, 16);
  EXPECT_EQ(looks, 1 + 10);  // the pass's own look, then the alert's ten steps
  EXPECT_EQ(pc::BorderColour(), 0);
  EXPECT_EQ(pc::KeyboardFlags(), 0);
  PollSession();  // every pass while it rings
  EXPECT_EQ(looks, 22);
  pc::LinePurgeInput(loop);
  PollSession();
  EXPECT_EQ(looks, 23);
}

TEST_F(CallerTest, NoAlertWithoutRingAlertOrInARemoteSession) {
  NodeConfig.RingAlert = 1;
  NodeConfig.RingFlash = 1;
  Send("\r");
  PollSession();  // a caller is online: not a local session
  EXPECT_EQ(Root->Session->StatusPage, 1);
  DropInfo.LocalMode = 1;
  NodeConfig.RingAlert = 0;
  PollSession();
  EXPECT_EQ(Root->Session->StatusPage, 1);
}

TEST_F(CallerTest, TypedHangupInLineChatDoesNotHangUp) {
  pc::LoopbackSetHangUpOnDtr(loop, true);
  Send(std::string(70, 'a') + " @HANGUP@x");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0);
  EXPECT_TRUE(pc::LineModem(loop).carrier);
  EXPECT_EQ(Row(1), std::string(70, 'a'));
  EXPECT_EQ(Row(2), "@HANGUP@x");
  EXPECT_EQ(testing_support::ScreenAttr(1, 2), 0x0Bu);  // the caller's colour
  // The caller's terminal got the word again as text after the wrap.
  const std::string sent = pc::LoopbackTake(loop);
  EXPECT_NE(sent.find("\r\n@HANGUP"), std::string::npos) << sent;
}

TEST_F(CallerTest, LineChatIgnoresTheCallersControlCharacters) {
  Send("a\x1b\x01\x07\tz");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "az");
  EXPECT_EQ(pc::LoopbackTake(loop).find_first_of("\x01\x07\t"), std::string::npos) << "nothing echoed raw";
}

// The Backspace key of most terminals sends DEL.
TEST_F(CallerTest, TheCallersDelIsBackspaceInLineChat) {
  Send("abc\x7f\x7f" "d");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "ad");
  EXPECT_EQ(pc::LoopbackTake(loop).find('\x7f'), std::string::npos);
}

TEST_F(CallerTest, TheCallersDelIsBackspaceAndBellIsDroppedInLineInput) {
  Send("a\x07\x7f" "b\r");
  EXPECT_EQ(InputLine(5).str(), "b");
  const std::string sent = pc::LoopbackTake(loop);
  EXPECT_NE(sent.find("a\b \bb"), std::string::npos) << sent;
  EXPECT_EQ(sent.find_first_of("\x07\x7f"), std::string::npos) << sent;
}

// A local key waits, so the cycle reads through ChatKey, which hands over
// the caller's waiting ESC first: it does not end the chat.
TEST_F(CallerTest, TheCallersEscThroughChatKeyDoesNotEndLineChat) {
  pc::KeyboardPush('L');
  Send("\x1b" "z");
  WhenCallerDone([] { pc::KeyboardPush(0, kF1); });
  LineChat(1);
  EXPECT_EQ(Row(1), "zL");
}

// After the sysop's Alt-V inside line chat, the caller types more lines
// than a page holds: no page-end prompt takes the caller's keys.
TEST_F(CallerTest, NoPageEndPromptInLineChatAfterAltV) {
  StartCapture();
  for (char c : std::string("\0NOFILE\rz", 9)) Type(c == 0 ? Ext(kAltV) : Key{uint8_t(c), 0});
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line" + std::to_string(i) + "\r";
  feed.script = [this, lines, step = 0]() mutable {
    if (step == 0 && !pc::KeyPressed()) {
      Send(lines);  // the file was viewed and its pause answered
      step = 1;
    } else if (step == 1 && pc::LineAvailable(loop) == 0) {
      pc::KeyboardPush(0, kF1);
      step = 2;
    }
  };
  LineChat(1);
  pc::TextFlush(CaptureFile);
  const std::string captured = dir.read("MOLCAP.1");
  EXPECT_EQ(captured.find("MORE"), std::string::npos) << captured;
  EXPECT_NE(captured.find("line30"), std::string::npos) << captured;
}

// The host asks the node to end (SIGTERM, SIGHUP, SIGINT, as pc/ notes
// them): the next supervision pass ends the session in order, with its
// log line, the node status and the closing lines.
struct RequestCase {
  const char* name;
  int sig;
  bool local;
  const char* reason;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class TerminationRequestTest : public CallerTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TerminationRequestTest, EndsTheSessionAtTheNextPass) {
  const RequestCase& c = GetParam();
  DropInfo.LocalMode = c.local;
  Root->Session->UserSession = true;
  pc::AcceptTerminationRequests();
  ASSERT_TRUE(pc::NoteTerminationRequest(c.sig));
  EXPECT_EQ(RunToExit([] { PollSession(); }), 0);
  EXPECT_TRUE(Said(std::string("\xFE ") + c.reason));
  const std::string node = dir.read("NODE.1");
  ASSERT_EQ(node.size(), 106u);
  EXPECT_EQ(node[71], 0) << "status 0";
  const std::string log = dir.read("LOG1.TXT");
  if (c.local) {
    EXPECT_EQ(log, "") << "a local session is not logged";
  } else {
    EXPECT_EQ(log, "10:00:30  BBS Closed (" + std::string(c.reason) + ")\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationRequestTest,
    ::testing::Values(RequestCase{"HangUpWithACaller", SIGHUP, false, "Lost carrier"},
                      RequestCase{"TermWithACaller", SIGTERM, false, kStoppedByHost},
                      RequestCase{"InterruptWithACaller", SIGINT, false, kStoppedByHost},
                      RequestCase{"HangUpInALocalSession", SIGHUP, true, kStoppedByHost},
                      RequestCase{"TermInALocalSession", SIGTERM, true, kStoppedByHost}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST_F(CallerTest, ATerminationRequestIsNotHeldOffByACallerWhoKeepsTyping) {
  Send(std::string(5000, 'x'));
  pc::AcceptTerminationRequests();
  ASSERT_TRUE(pc::NoteTerminationRequest(SIGTERM));
  EXPECT_EQ(RunToExit([] { GetKey(); }), 0);
  EXPECT_TRUE(Said(std::string("\xFE ") + kStoppedByHost));
}

TEST_F(CallerTest, WithoutARequestNothingEnds) {
  pc::AcceptTerminationRequests();
  Send("k");
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_FALSE(PollSession());
}

class CallerSplitChatTest : public CallerTest {
 protected:
  void Chat(const std::string& sent) {
    Send(sent);
    WhenCallerDone([this] {
      for (int row = 1; row <= 25; ++row) rows[row] = Row(row);
      pc::ScreenCursor(cursorCol, cursorRow);
      pc::KeyboardPush(27);
    });
    SplitChat();
  }
  std::string rows[26];
  int cursorCol = 0, cursorRow = 0;
};

TEST_F(CallerSplitChatTest, ScrollAtRowTwentyOne) {
  std::string sent;
  for (int i = 12; i <= 21; ++i) sent += "C" + std::to_string(i) + "\r";
  Chat(sent + "next");
  EXPECT_EQ(rows[12], " C20");
  EXPECT_EQ(rows[13], " C21");
  EXPECT_EQ(rows[14], " next");
  for (int row = 15; row <= 21; ++row) EXPECT_EQ(rows[row], "") << row;
}

TEST_F(CallerSplitChatTest, CarriageReturnSendsTheCursorToTheSysopsWindow) {
  Chat("hi\r");
  EXPECT_EQ(rows[12], " hi");
  EXPECT_EQ(cursorCol, 2);
  EXPECT_EQ(cursorRow, 2);
}

TEST_F(CallerSplitChatTest, EscFromTheCallerIsIgnored) {
  Chat("a\x1b" "b");
  EXPECT_EQ(rows[12], " ab");
}

// In one cycle the sysop types a letter and the caller sends a character
// the chat does not take: the sysop's letter goes to the sysop's window.
TEST_F(CallerSplitChatTest, AnUntakenCallerCharacterLeavesTheSysopsLetterOnTheSysopsSide) {
  pc::KeyboardPush('S');
  Chat("\x01");
  EXPECT_EQ(rows[2], " S");
  EXPECT_EQ(rows[12], "");
}

TEST_F(CallerSplitChatTest, TheEndClearsTheCallersScreenAndHomesTheCursor) {
  Chat("hi");
  const std::string sent = pc::LoopbackTake(loop);
  const std::string clear = "\x1b[2J\x1b[H\r\n";
  ASSERT_GE(sent.size(), clear.size());
  EXPECT_EQ(sent.substr(sent.size() - clear.size()), clear);
}

TEST_F(CallerSplitChatTest, DelIsBackspaceAndBellIsDropped) {
  Chat("ab\x07" "c\x7f\x7f" "d");
  EXPECT_EQ(rows[12], " ad");
  EXPECT_EQ(pc::LoopbackTake(loop).find_first_of("\x07\x7f"), std::string::npos);
}

TEST_F(CallerSplitChatTest, TypedHangupDoesNotHangUp) {
  pc::LoopbackSetHangUpOnDtr(loop, true);
  Chat(std::string(70, 'a') + " @HANGUPx");
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0);
  EXPECT_EQ(rows[13], " @HANGUPx");
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
