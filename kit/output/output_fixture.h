// A fresh session for the output tests: session objects, a 25-row screen
// without status rows, a local session (no port) in ANSI mode, and keys
// that never time out or end the session while a prompt waits.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kit/core/session.h"
#include "kit/output/ansi.h"
#include "kit/serial/port.h"
#include "pc/dos/files.h"
#include "pc/keyboard/keyboard.h"
#include "pc/line/loopback.h"
#include "pc/video/console.h"
#include "tests/support/loopback_port.h"
#include "tests/support/testing.h"

namespace molvan {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ResetKit();
    CreateSessionObjects();
    Root->Session->ScreenRows = 25;
    Root->Session->LineCount = 1;
    Root->Session->TimeCheck = false;
    Root->Session->TimeWarned = true;
    Root->Session->CarrierCheck = false;
    DropInfo.Graphics = "ANS";
    DropInfo.PageLength = 24;
    DropInfo.LocalMode = 1;
    NodeConfig.Lines25 = 1;  // a local clear-screen sets the 25-row mode
    pc::Window(1, 1, 80, 25);
    pc::GotoXY(1, 1);
  }
  void TearDown() override {
    if (CaptureFile.isOpen()) pc::TextClose(CaptureFile);
    DropInfo.CaptureOn = 0;
    ReleaseSessionObjects();
  }

  // Opens a capture file in the scratch directory and switches capture on.
  void StartCapture() {
    ASSERT_EQ(pc::TextCreate(CaptureFile, dir.file("MOLCAP.1")), 0);
    DropInfo.CaptureOn = 1;
  }
  // The capture file's content so far.
  std::string Captured() {
    pc::TextFlush(CaptureFile);
    return dir.read("MOLCAP.1");
  }

  // Sets string-table entry k (51 to 99 live in the second block).
  static void SetString(int k, const char* s) { Root->StringsBlock2[k - 51] = s; }

  static void PushKeys(const std::string& keys) {
    for (char c : keys) pc::KeyboardPush(uint8_t(c));
  }

  // Screen row text without its trailing blanks.
  static std::string Row(int row) {
    std::string s = testing_support::ScreenRow(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  testing_support::ScratchDir dir;
};

// The same session with a caller: a FOSSIL port on COM1 wired to a
// loopback line, and what the kit sent to it.
class CallerOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 38400);  // FOSSIL
  }
  void TearDown() override {
    PortClose();
    pc::LinesReset();
    OutputTest::TearDown();
  }
  std::string Sent() {
    PortFlush();
    return pc::LoopbackTake(loop);
  }

  pc::Line* loop = nullptr;
};

}  // namespace molvan
