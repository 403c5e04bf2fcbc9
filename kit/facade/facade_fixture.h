// A session for the tests of molvan/door.h: the input tests' session (a
// standing clock, the string table's prompts, a board in a scratch
// directory that is also the door's directory) with a caller on a loopback
// line through the FOSSIL driver, and a script that plays both ends.
//
// Each step of the script runs when the kit looks for a key and nothing
// waits at either end: the caller sends bytes, the sysop presses keys, or
// the test acts (moves the clock, drops the carrier). Once the script is
// done, a wait that goes on ends as the input tests' do, only sooner: after
// a few hundred looks the clock runs a minute per look, so a prompt left
// waiting ends in "User timeout".
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "kit/core/session.h"
#include "kit/input/input_fixture.h"
#include "kit/input/shutdown.h"
#include "kit/serial/port.h"
#include "kit/session/presence.h"
#include "molvan/door.h"
#include "pc/keyboard/keyboard.h"
#include "pc/line/loopback.h"
#include "pc/video/cp437.h"
#include "tests/support/loopback_port.h"

namespace molvan {

namespace facade_test {

using input_test::Ext;
using input_test::Key;
using namespace pc::scan;

class FacadeTest : public input_test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 38400);
    NodeConfig.HangupText = "Bye!";
    setenv("MOLVAN_DOORDIR", dir.path().c_str(), 1);
    steps.clear();
    input_test::feed.script = [this] { Step(); };
  }
  void TearDown() override {
    OnEnd(nullptr);
    UnmarkInDoor();
    if (Root) PortClose();
    pc::LinesReset();
    unsetenv("MOLVAN_DOORDIR");
    InputTest::TearDown();
  }

  // The script's steps, and what the caller got; public for the tables of
  // cases outside the fixture.
 public:
  void CallerTypes(const std::string& bytes) {
    steps.push_back([this, bytes] { pc::LoopbackSend(loop, bytes); });
  }
  void SysopPresses(Key key) {
    steps.push_back([key] { pc::KeyboardPush(key.ch, key.scan); });
  }
  void Then(std::function<void()> action) { steps.push_back(std::move(action)); }

  // What the caller was sent since the last call, as the caller's terminal
  // shows text: ANSI sequences and carriage returns left out, code page 437
  // as UTF-8.
  std::string Seen() {
    if (Root) PortFlush();
    return Shown(pc::LoopbackTake(loop));
  }
  // The bytes the caller was sent since the last call.
  std::string Bytes() {
    if (Root) PortFlush();
    return pc::LoopbackTake(loop);
  }
  static std::string Shown(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
        continue;
      }
      if (c == '\r') continue;
      if (uint8_t(c) >= 0x80) out += pc::Cp437Glyph(uint8_t(c));
      else out += c;
    }
    return out;
  }

  pc::Line* loop = nullptr;

 private:
  void Step() {
    uint8_t ch, scan;
    if (pc::KeyPeek(ch, scan) || PortCharReady()) return;
    if (!steps.empty()) {
      auto step = std::move(steps.front());
      steps.pop_front();
      idle = 0;
      step();
    } else if (++idle > kIdleLooks) {
      pc::AdvanceClock(60);
    }
  }

  // Looks at an empty keyboard after the script, before the clock runs.
  static constexpr int kIdleLooks = 200;
  std::deque<std::function<void()>> steps;
  int idle = 0;
};

}  // namespace facade_test

}  // namespace molvan
