#include "tools/console/client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pc/front/attach.h"
#include "pc/front/screenmodel.h"
#include "pc/front/server.h"
#include "pc/front/test_terminal.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"

namespace {

using pc::testing::TestTerminal;

// The real client on pipes in a thread of its own; the node's server runs
// in the test's thread, as it runs in the node's.
class Attached {
 public:
  explicit Attached(const std::string& path) {
    EXPECT_EQ(pipe(keys), 0);
    EXPECT_EQ(pipe(screen), 0);
    EXPECT_EQ(pipe(errors), 0);
    EXPECT_EQ(pipe(signals), 0);
    fcntl(screen[0], F_SETFL, O_NONBLOCK);
    fcntl(errors[0], F_SETFL, O_NONBLOCK);
    thread = std::thread([this, path] {
      code = console::RunClient(path, {keys[0], screen[1], errors[1], signals[0]});
      done = true;
    });
  }
  ~Attached() {
    if (thread.joinable()) thread.join();
    for (int fd : {keys[0], keys[1], screen[0], screen[1], errors[0], errors[1], signals[0], signals[1]})
      if (fd >= 0) close(fd);
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Signal(int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    ASSERT_EQ(write(signals[1], &b, 1), 1);
  }
  // Lets the node's server run and takes what the client drew, until
  // done() or 3 seconds.
  bool Until(const std::function<bool()>& cond, bool serve = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
      if (serve) pc::AttachServerPoll(false);
      Drain();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  int Finish() {
    Until([&] { return done.load(); });
    thread.join();
    Drain();
    return code;
  }
  void Drain() {
    char buf[8192];
    ssize_t n;
    while ((n = read(screen[0], buf, sizeof buf)) > 0) {
      raw.append(buf, size_t(n));
      term.Feed(std::string(buf, size_t(n)));
    }
    while ((n = read(errors[0], buf, sizeof buf)) > 0) said.append(buf, size_t(n));
  }
  bool Shows(int row, const std::string& text) { return term.Text(row).substr(0, text.size()) == text; }

  int keys[2], screen[2], errors[2], signals[2];
  std::thread thread;
  std::atomic<bool> done{false};
  int code = -1;
  TestTerminal term{25, 80};
  std::string said;
  std::string raw;  // every byte written to the terminal
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ConsoleReset(25);
    pc::KeyboardClear();
    std::string error;
    ASSERT_TRUE(pc::AttachServerStart(path, error)) << error;
  }
  void TearDown() override {
    pc::AttachServerEnd(0);
    pc::AttachServerSetPeerRule(nullptr);
  }
  // What reached the BIOS keyboard within a second.
  // KeyPressed itself may rest until the next second on an idle keyboard,
  // so the second is measured by the clock, not by a count of looks.
  std::string KeysAtNode(size_t count) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      while (pc::KeyPressed()) got += pc::ReadKey();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }
  testing_support::ScratchDir dir;
  std::string path = dir.file("NODE1.SCREEN");
};

TEST_F(ClientTest, DrawsTheNodeAndEndsWithItsExitCode) {
  pc::WriteText(" User: Marta");
  Attached a(path);
  ASSERT_TRUE(a.Until([&] { return a.Shows(1, " User: Marta"); }));
  pc::GotoXY(1, 5);
  pc::WriteText("\xFE Thank you for calling");
  ASSERT_TRUE(a.Until([&] { return a.Shows(5, "\u25A0 Thank you"); }));
  pc::AttachServerEnd(100);
  EXPECT_EQ(a.Finish(), 100);
  EXPECT_TRUE(a.Shows(5, "\u25A0 Thank you for calling"));  // the last picture stays
  EXPECT_EQ(a.term.CursorRow(), 6);
  EXPECT_EQ(a.said, "");
}

TEST_F(ClientTest, KeysGoToTheNodeAndCtrlBracketDetaches) {
  Attached a(path);
  ASSERT_TRUE(a.Until([&] { return pc::AttachServerClients() == 1; }));
  a.Type("\x1bOP");  // F1
  EXPECT_EQ(KeysAtNode(2), std::string("\0\x3B", 2));
  // What comes before the detach key in the same read still counts.
  a.Type("x\x1dy");
  EXPECT_EQ(a.Finish(), 0);
  EXPECT_EQ(KeysAtNode(2), "x");
  EXPECT_NE(a.said.find("detached"), std::string::npos) << a.said;
  EXPECT_EQ(pc::AttachServerClients(), 0);
  EXPECT_TRUE(pc::AttachServerRunning());

  // And again: the node took no harm.
  pc::WriteText("back");
  Attached again(path);
  ASSERT_TRUE(again.Until([&] { return again.Shows(1, "back"); }));
  again.Signal(SIGTERM);  // a termination signal detaches too
  EXPECT_EQ(again.Finish(), 128 + SIGTERM);
  EXPECT_TRUE(pc::AttachServerRunning());
}

TEST_F(ClientTest, PipedKeysThatEndLeaveTheClientWatching) {
  Attached a(path);
  ASSERT_TRUE(a.Until([&] { return pc::AttachServerClients() == 1; }));
  a.Type("q");
  close(a.keys[1]);
  a.keys[1] = -1;
  EXPECT_EQ(KeysAtNode(1), "q");
  pc::WriteText("still watching");
  ASSERT_TRUE(a.Until([&] { return a.Shows(1, "qstill watching") || a.Shows(1, "still watching"); }));
  EXPECT_FALSE(a.done);
  pc::AttachServerEnd(3);
  EXPECT_EQ(a.Finish(), 3);
}

TEST_F(ClientTest, RefusedClientSaysSoAndFails) {
  pc::AttachServerSetPeerRule([](uid_t, uid_t) { return false; });
  Attached a(path);
  EXPECT_EQ(a.Finish(), console::kClientFailed);
  EXPECT_NE(a.said.find("refused: this console belongs to another user"), std::string::npos) << a.said;
}

TEST(ClientFailures, NoNodeOrNotAConsoleOrLostNode) {
  testing_support::ScratchDir dir;
  {
    Attached a(dir.file("NODE9.SCREEN"));
    EXPECT_EQ(a.Finish(), console::kClientFailed);
    EXPECT_NE(a.said.find("no node serves"), std::string::npos) << a.said;
  }
  // Something that listens there but is no console, and a node that is
  // gone without an exit code.
  const std::string path = dir.file("other.sock");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 2), 0);
  for (const char* greeting : {"SSH-2.0-OpenSSH\n", pc::kAttachGreeting}) {
    Attached a(path);
    const int peer = accept(fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_GT(write(peer, greeting, std::strlen(greeting)), 0);
    close(peer);
    EXPECT_EQ(a.Finish(), console::kClientFailed);
    EXPECT_NE(a.said.find(greeting == pc::kAttachGreeting ? "lost" : "not a console"), std::string::npos)
        << a.said;
  }
  close(fd);
}

// A listening socket at path for a fake server.
int ListenAt(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 2) != 0) return -1;
  return fd;
}

// What a hostile server would put on the sysop's terminal: a window title,
// a clear screen, text and a clipboard write (OSC 52).
const std::string kHostileBytes = "\x1b]0;pwned\x07\x1b[2J\x1b[Hfake text\x1b]52;c;ZXZpbA==\x07";

std::string HostileRecords() {
  std::string out = pc::kAttachGreeting;
  pc::AppendRecord(out, 'F', kHostileBytes);  // the old protocol's raw frame
  return out;
}

// A server of another user in a directory it could write once received
// the keys of root's terminal and drew on it. The client now asks who
// serves the socket before it sends anything.
TEST(ClientPeer, AServerOfAnotherUserGetsNothingAndDrawsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  testing_support::ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string path = dir.file("NODE1.SCREEN");
  int ready[2], heard[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(heard), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(10);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = ListenAt(path);
    if (fd < 0) _exit(3);
    (void)!write(ready[1], "r", 1);
    const int peer = accept(fd, nullptr, nullptr);
    if (peer < 0) _exit(4);
    const std::string evil = HostileRecords();
    (void)!send(peer, evil.data(), evil.size(), MSG_NOSIGNAL);
    // Whatever the client sends within a second: a count of bytes.
    uint32_t got = 0;
    pollfd p{peer, POLLIN, 0};
    char buf[256];
    while (poll(&p, 1, 1000) > 0) {
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got += uint32_t(n);
    }
    (void)!write(heard[1], &got, sizeof got);
    _exit(0);
  }
  close(ready[1]);
  close(heard[1]);
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  int code;
  std::string raw, said;
  {
    Attached a(path);
    code = a.Finish();
    raw = a.raw;
    said = a.said;
  }
  uint32_t got = 1234;
  EXPECT_EQ(read(heard[0], &got, sizeof got), ssize_t(sizeof got));
  int status = 0;
  waitpid(pid, &status, 0);
  close(ready[0]);
  close(heard[0]);
  EXPECT_EQ(code, console::kClientFailed);
  EXPECT_EQ(got, 0u) << "the fake server received bytes";
  EXPECT_EQ(raw, "") << "the fake server drew on the terminal";
  EXPECT_NE(said.find("refused to attach"), std::string::npos) << said;
  EXPECT_NE(said.find("65534"), std::string::npos) << said;
}

// Even a server of our own user reaches the terminal only through the
// client's renderer: raw bytes are not drawn, a cell holding a control
// character is drawn as its glyph, and a refusal's reason shows its
// controls as glyphs too.
TEST(ClientPeer, NoServerByteReachesTheTerminalAsItIs) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("NODE1.SCREEN");
  const int fd = ListenAt(path);
  ASSERT_GE(fd, 0);
  {
    Attached a(path);
    const int peer = accept(fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string out = HostileRecords();
    // A screen whose first row holds ESC, BEL and text, and the end.
    std::vector<uint8_t> cells(size_t(pc::kScreenColumns) * 25 * 2, 0);
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    const char row[] = "\x1b\x07hi\x9b" "2J";
    for (size_t i = 0; i + 1 < sizeof row; ++i) cells[2 * i] = uint8_t(row[i]);
    pc::ScreenModel none;
    pc::ScreenView v{cells.data(), 25, 1, 2, true, true, true};
    std::string screen;
    pc::AppendScreenPayload(screen, v, 0, none);
    pc::AppendRecord(out, pc::kRecordScreen, screen);
    pc::AppendRecord(out, 'F', kHostileBytes);
    pc::AppendRecord(out, pc::kRecordEnd, pc::CodePayload(0));
    ASSERT_EQ(write(peer, out.data(), out.size()), ssize_t(out.size()));
    EXPECT_EQ(a.Finish(), 0);
    close(peer);
    EXPECT_EQ(a.raw.find("pwned"), std::string::npos);
    EXPECT_EQ(a.raw.find("fake text"), std::string::npos);
    EXPECT_EQ(a.raw.find("\x1b]"), std::string::npos);
    EXPECT_EQ(a.raw.find('\x07'), std::string::npos);
    EXPECT_EQ(a.raw.find("\x9b"), std::string::npos);
    EXPECT_TRUE(a.Shows(1, "\u2190\u2022hi\u00a22J")) << a.term.Text(1);
  }
  {
    Attached a(path);
    const int peer = accept(fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const std::string refusal = std::string(pc::kAttachRefused) + "\x1b]0;pwned\x07 go away\n";
    ASSERT_EQ(write(peer, refusal.data(), refusal.size()), ssize_t(refusal.size()));
    EXPECT_EQ(a.Finish(), console::kClientFailed);
    close(peer);
    EXPECT_EQ(a.said.find('\x1b'), std::string::npos) << a.said;
    EXPECT_EQ(a.said.find('\x07'), std::string::npos) << a.said;
    EXPECT_NE(a.said.find("\u2190]0;pwned\u2022 go away"), std::string::npos) << a.said;
    EXPECT_EQ(a.raw, "");
  }
  close(fd);
}

TEST(ClientSocket, NodeNumberOrPath) {
  testing_support::ScratchDir dir;
  setenv("MOLVAN", "C:\\BBS", 1);
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  std::string error;
  EXPECT_EQ(console::SocketFor("7", error), dir.path() + "/BBS/NODE7.SCREEN");
  // The node that the door started as "0007" serves.
  EXPECT_EQ(console::SocketFor("0007", error), dir.path() + "/BBS/NODE7.SCREEN");
  EXPECT_EQ(console::SocketFor("/run/n7.sock", error), "/run/n7.sock");
  EXPECT_EQ(console::SocketFor("n7.sock", error), "n7.sock");
  EXPECT_EQ(console::SocketFor("226", error), "");
  EXPECT_NE(error.find("1 to 225"), std::string::npos);
  unsetenv("MOLVAN");
  unsetenv("MOLVAN_DRIVE_C");
  error.clear();
  EXPECT_EQ(console::SocketFor("7", error), "");
  EXPECT_NE(error.find("MOLVAN"), std::string::npos);
}

}  // namespace
