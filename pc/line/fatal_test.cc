// A fatal signal that strikes while a line's lock is held: the program once
// hung in the exit chain, which closes every line and so waited for that
// lock for good. Now it ends by the signal at once, and the caller's socket
// is shut and the caller's terminal put back on the way.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "pc/dos/system.h"
#include "pc/line/internal.h"

namespace pc {
namespace {

// Aborts with the line's lock held; a hang becomes SIGALRM.
[[noreturn]] void AbortHoldingTheLock(Line* line) {
  alarm(10);
  line->mu.lock();
  abort();
}

TEST(FatalSignalDeathTest, ASocketLineIsShutAndTheProgramEndsByTheSignal) {
  LinesReset();
  SetLineStepping(true);  // no reader thread in the process that forks
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string value = "fd:" + std::to_string(sv[0]) + ",raw,nodetect";
  ASSERT_EQ(setenv("MOLVAN_COM1", value.c_str(), 1), 0);
  Line* line = WiredLine(1);
  unsetenv("MOLVAN_COM1");
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(LineConnect(line));
  EXPECT_EXIT(AbortHoldingTheLock(line), ::testing::KilledBySignal(SIGABRT), "");
  // The child shut the socket both sides share: the caller reads its end.
  pollfd p{sv[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char c;
  EXPECT_EQ(read(sv[1], &c, 1), 0);
  LinesReset();
  SetLineStepping(false);
  close(sv[1]);
}

// The caller on a terminal as standard input and output: the line made it
// raw, and a fatal signal puts it back cooked.
void AbortOnARawTerminal(int slave) {
  alarm(10);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  LinesReset();
  SetLineStepping(true);
  setenv("MOLVAN_COM1", "stdio,nodetect", 1);
  Line* line = WiredLine(1);
  if (!line || !LineConnect(line)) _exit(3);
  termios t{};
  tcgetattr(slave, &t);
  if (t.c_lflag & ICANON) _exit(4);  // the line did not make it raw
  AbortHoldingTheLock(line);
}

TEST(FatalSignalDeathTest, TheCallersTerminalIsPutBack) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
  EXPECT_EXIT(AbortOnARawTerminal(slave), ::testing::KilledBySignal(SIGABRT), "");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ISIG);
  close(master);
  close(slave);
}

}  // namespace
}  // namespace pc
