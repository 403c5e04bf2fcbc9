// A fresh session for the input tests: session objects with the start
// values, a 25-row screen without status rows, a local session in ANSI mode
// on a board in a scratch directory, a standing clock, and a typist that
// hands keys to the keyboard one at a time as the kit takes them.
//
// A wait that would never end is ended by a watchdog: after a few thousand
// idle looks at the keyboard the clock runs a minute per look, so a stuck
// GetKey ends in "User timeout" instead of hanging the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"

namespace molvan {

namespace input_test {

// One key as the BIOS stores it: a character, or 0 and a scan code.
struct Key {
  uint8_t ch;
  uint8_t scan;
};
inline Key Ext(uint8_t scan) { return {0, scan}; }
inline std::vector<Key> Chars(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back({uint8_t(c), 0});
  return keys;
}

// The scan codes, by the names of their keys.
using namespace pc::scan;

struct FeedState {
  std::deque<Key> typing;          // handed over one at a time
  std::function<void()> script;    // a test's own feed, run on every look
  int idleLooks = 0;
  bool inside = false;
};
inline FeedState feed;

// Runs on every pc::KeyPressed and pc::ReadKey.
inline void Feed() {
  if (feed.inside) return;
  feed.inside = true;
  if (!feed.typing.empty()) {
    if (!pc::KeyPressed()) {
      pc::KeyboardPush(feed.typing.front().ch, feed.typing.front().scan);
      feed.typing.pop_front();
    }
  } else if (feed.script) {
    feed.script();
  } else if (++feed.idleLooks > 5000) {
    pc::AdvanceClock(60);
  }
  feed.inside = false;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ResetKit();
    feed.typing.clear();
    feed.script = nullptr;
    feed.idleLooks = 0;
    pc::SetKeyboardFeed(&Feed);
    pc::KeyboardFlags() = 0;
    SetTime(10, 0, 30);
    CreateSessionObjects();
    SessionState& s = *Root->Session;
    s.LineCount = 1;
    s.ScreenRows = 25;
    s.TimeAllowed = 36000;
    s.NextEvent.Time = "00:00";
    s.NextEvent.Flags = 1;
    s.LastEvent.Time = "xx:xx";
    s.StatusPage = 1;
    s.CarrierCheck = true;
    s.TimeCheck = true;
    s.LastLocalKey = TimeText();
    s.LastMinute = uint16_t(pc::Now().minute);
    DropInfo.StartTime = TimeText();
    DropInfo.Graphics = "ANS";
    DropInfo.LocalMode = 1;
    DropInfo.Language = 1;
    DropInfo.PageLength = 24;
    DropInfo.DropNode = 1;
    DropInfo.UserName = "Ann Caller";
    NodeConfig.SysopName = "Sam Sysop";
    NodeConfig.Lines25 = 1;
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.TextPath.assign(dir.path());
    NodeConfig.CapturePath.assign(dir.path());
    NodeConfig.DisplayPaths[0].assign(dir.path());
    NodeNumber = 1;
    SetString(10, "@X0E Sysop colour");
    SetString(11, "@X0B Caller colour");
    SetString(71, "PAUSE");
    SetString(72, "MORE");
    SetString(73, "VIEWING");
    SetString(74, "VIEWED");
    SetString(200, "TIME IS SHORT");
    pc::Window(1, 1, 80, 25);
    pc::GotoXY(1, 1);
    pc::SetExitThrows(true);
  }

  void TearDown() override {
    pc::SetKeyboardFeed(nullptr);
    feed.typing.clear();
    feed.script = nullptr;
    if (CaptureFile.isOpen()) pc::TextClose(CaptureFile);
    DropInfo.CaptureOn = 0;
    ReleaseSessionObjects();
    pc::ResetClock();
  }

  // Helpers, also for the tables of cases outside the fixture.
 public:
  static void SetTime(int h, int m, int s) { pc::SetClock(pc::DateTime{2024, 1, 1, 1, h, m, s, 0}); }

  static void SetString(int k, const char* s) {
    if (k <= 50) Root->StringsBlock1[k - 1] = s;
    else if (k <= 99) Root->StringsBlock2[k - 51] = s;
    else if (k <= 150) Root->StringsBlock3[k - 100] = s;
    else Root->StringsBlock4[k - 151] = s;
  }

  static void Type(const std::vector<Key>& keys) {
    for (const Key& k : keys) feed.typing.push_back(k);
  }
  static void Type(const std::string& s) { Type(Chars(s)); }
  static void Type(Key k) { feed.typing.push_back(k); }

  // Runs f once, when the typist has handed over every key and the kit has
  // taken them all. Should the kit go on waiting afterwards, ESC and the
  // running clock end the wait (both chats end on the sysop's ESC).
  static void WhenTyped(std::function<void()> f) {
    feed.script = [f, done = false, looks = 0]() mutable {
      if (done) {
        if (++looks > 5000) {
          pc::KeyboardPush(27);
          pc::AdvanceClock(60);
        }
        return;
      }
      if (pc::KeyPressed()) return;
      done = true;
      f();
    };
  }

  // True when some screen row holds the text.
  static bool ScreenHas(const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (testing_support::ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }

  // A file of CR LF lines in the scratch board.
  void WriteFile(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(dir.file(name), std::ios::binary);
    for (const std::string& l : lines) out << l << "\r\n";
  }

  // Screen row text without its trailing blanks.
  static std::string Row(int row) {
    std::string s = testing_support::ScreenRow(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  static bool Said(const std::string& line) {
    for (const std::string& l : pc::LocalMessages())
      if (l == line) return true;
    return false;
  }
 protected:
  // Opens the capture file MOLCAP.1 in the scratch board, capture on.
  void StartCapture() {
    ASSERT_EQ(pc::TextCreate(CaptureFile, dir.file("MOLCAP.1")), 0);
    DropInfo.CaptureOn = 1;
  }

  testing_support::ScratchDir dir;
};

}  // namespace input_test

}  // namespace molvan
