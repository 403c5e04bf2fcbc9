#include "pc/front/tty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/dos/idle.h"
#include "pc/front/test_terminal.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"
#include "pc/video/console.h"

namespace {

using pc::testing::TestTerminal;

// The terminal front end on a pseudo-terminal: the test reads what it
// draws from the master side and types there.
class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    pc::ConsoleReset(25);
    pc::KeyboardClear();
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
  }
  void TearDown() override {
    pc::TtyStop();
    close(master);
    close(slave);
  }
  // Everything the front end has written so far, also fed to the terminal.
  std::string Drain() {
    std::string got;
    char buf[4096];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 50) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    term.Feed(got);
    return got;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Polls the keyboard as the kit does until a key is there (or a second).
  bool WaitForKey() {
    for (int i = 0; i < 100; ++i) {
      if (pc::KeyPressed()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int master = -1, slave = -1;
  termios before{};
  TestTerminal term{25, 80};
};

TEST_F(TtyTest, DrawsTheScreenAndReadsKeysInRawMode) {
  pc::WriteText("Hello \xC4\xC4");
  ASSERT_TRUE(pc::TtyStart(slave, slave));
  EXPECT_FALSE(pc::TtyStart(slave, slave));
  Drain();
  EXPECT_EQ(term.Text(1).substr(0, 12), "Hello \u2500\u2500");
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & ECHO);
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_FALSE(raw.c_lflag & ISIG);

  Type("\x1bOP");
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), pc::scan::kF1);
  Type("\x03\r");
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(pc::ReadKey(), 3);  // Ctrl-C reaches the program as a key
  EXPECT_EQ(pc::ReadKey(), 13);

  // Polling the keyboard is a sync point: what was written shows.
  pc::GotoXY(1, 3);
  pc::WriteText("typed\a");
  pc::KeyPressed();
  const std::string bytes = Drain();
  EXPECT_EQ(term.Text(3).substr(0, 5), "typed");
  EXPECT_NE(bytes.find('\a'), std::string::npos);
  EXPECT_EQ(term.CursorRow(), 3);
  EXPECT_EQ(term.CursorCol(), 6);
}

TEST_F(TtyTest, HeavyOutputShowsWithoutPolling) {
  ASSERT_TRUE(pc::TtyStart(slave, slave));
  Drain();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  pc::WriteText(std::string(pc::kConsoleHookEvery + 10, 'y'));
  Drain();
  EXPECT_EQ(term.Char(1, 1), uint32_t('y'));
}

TEST_F(TtyTest, StopLeavesTheLastPictureAndTheTerminalAsItWas) {
  ASSERT_TRUE(pc::TtyStart(slave, slave));
  Drain();
  pc::GotoXY(1, 4);
  pc::WriteText("\xFE closing line");
  pc::SetCursorShape(0x2607);
  pc::SetRefresh(false);  // even a dark screen ends with its picture
  pc::TtyStop();
  pc::TtyStop();  // twice is harmless
  Drain();
  EXPECT_EQ(term.Text(4).substr(0, 16), "\u25A0 closing line");
  EXPECT_EQ(term.CursorRow(), 5);
  EXPECT_EQ(term.CursorCol(), 1);
  EXPECT_TRUE(term.CursorVisible());
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  // The keyboard no longer reads the terminal.
  Type("z");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(TtyTest, EndOfTerminalInputStopsReading) {
  ASSERT_TRUE(pc::TtyStart(slave, slave));
  Drain();
  Type("k");
  ASSERT_TRUE(WaitForKey());
  EXPECT_EQ(pc::ReadKey(), 'k');
  close(master);  // the terminal hangs up
  master = -1;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(pc::KeyPressed());
  // A hung-up terminal is always "readable": left registered, it would
  // turn every idle wait into a busy loop.
  const auto start = std::chrono::steady_clock::now();
  pc::IdleWait(60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
