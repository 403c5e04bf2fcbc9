#include "tools/console/client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "pc/front/attach.h"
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
    while ((n = read(screen[0], buf, sizeof buf)) > 0) term.Feed(std::string(buf, size_t(n)));
    while ((n = read(errors[0], buf, sizeof buf)) > 0) said.append(buf, size_t(n));
  }
  bool Shows(int row, const std::string& text) { return term.Text(row).substr(0, text.size()) == text; }

  int keys[2], screen[2], errors[2], signals[2];
  std::thread thread;
  std::atomic<bool> done{false};
  int code = -1;
  TestTerminal term{25, 80};
  std::string said;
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
  std::string KeysAtNode(size_t count) {
    std::string got;
    for (int i = 0; i < 500 && got.size() < count; ++i) {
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

TEST(ClientSocket, NodeNumberOrPath) {
  testing_support::ScratchDir dir;
  setenv("MOLVAN", "C:\\BBS", 1);
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  std::string error;
  EXPECT_EQ(console::SocketFor("7", error), dir.path() + "/BBS/NODE7.SCREEN");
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
