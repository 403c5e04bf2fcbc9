/*
 * Drives the attached-console server through real Unix sockets, with the server and its clients in
 * the test's own process. Nothing runs the server in the background: it advances when a test polls
 * it, asks for a key or waits idle, so Client polls it before reading. Screen records go into the
 * client's model, from there through its renderer into an emulated terminal, and the tests check
 * what that terminal shows. Console, keyboard and server are global state, which the fixture
 * resets around each test.
 */
#include "pc/front/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/dos/idle.h"
#include "pc/front/attach.h"
#include "pc/front/render.h"
#include "pc/front/screenmodel.h"
#include "pc/front/test_terminal.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"
#include "tests/support/testing.h"

namespace {

using pc::testing::TestTerminal;

// Binds without listening, so the caller picks the state of the socket: closing the descriptor
// leaves a file nobody serves, while listen() makes it a live one. Gives -1 when bind fails, for
// example because the name already exists.
int Listener(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

// A client of the protocol, driven from the test's thread: every read
// first lets the server run.
class Client {
 public:
  // The emulator's size is fixed here, while the size told to the server is given to Connect; a
  // test may make them differ to see what lies outside the drawn area.
  explicit Client(int rows = 25, int cols = 80) : term(rows, cols) { pc::RendererReset(renderer, 25, 80); }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  // connect() succeeds as soon as the kernel queues the connection, before the server has accepted
  // it; the greeting comes only once Until lets the server run. A refused client also gets true,
  // since a first line or a closed connection ends the wait.
  bool Connect(const std::string& path, bool hello = true, int rows = 25, int cols = 80) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    pc::RendererReset(renderer, rows, cols);
    if (hello) Send(pc::kRecordHello, pc::SizePayload(rows, cols, "xterm"));
    return Until([&] { return !greeting.empty() || closed; });
  }
  void Send(char type, std::string_view payload) {
    std::string rec;
    pc::AppendRecord(rec, type, payload);
    // MSG_NOSIGNAL turns a send to a closed connection into a failed assertion; without it SIGPIPE
    // would end the whole test program.
    ASSERT_EQ(send(fd, rec.data(), rec.size(), MSG_NOSIGNAL), ssize_t(rec.size()));
    int rows, cols;
    if (type == pc::kRecordSize && pc::ParseSizePayload(payload, rows, cols)) {
      // As the client does: its own copy redrawn for the new size.
      pc::RendererReset(renderer, rows, cols);
      // Before the first screen record the model has no rows, and there is nothing to redraw.
      if (model.rows > 0) Draw();
    }
  }
  // What the client's own renderer draws from its copy of the screen.
  void Draw() {
    std::string bytes;
    pc::RenderFrame(renderer, pc::ViewOf(model), bytes);
    term.Feed(bytes);
    // One entry for each drawing, even when the renderer had nothing to write, so a non-empty list
    // means that a screen has arrived.
    frames.push_back(bytes);
  }
  void Leave() {
    char bytes[pc::kLeaveBytes];
    term.Feed(std::string(bytes, size_t(pc::RenderLeave(pc::RenderedLastRow(renderer), bytes))));
  }
  // Lets the server run and takes what it sent, until done() or 2 seconds.
  bool Until(const std::function<bool()>& done, bool pollServer = true) {
    // The limit keeps a server that never answers from hanging the test. The condition is checked
    // after each read, so it sees what that pass brought.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (pollServer) pc::AttachServerPoll(false);
      Read();
      if (done()) return true;
    }
    return false;
  }
  void Read() {
    pollfd pfd{fd, POLLIN, 0};
    // Reads on until the socket has been silent for 5 ms, so several records may come in at once.
    // A read error counts as closed, just like the end of the stream.
    while (!closed && poll(&pfd, 1, 5) > 0) {
      char buf[8192];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        closed = true;
        break;
      }
      in.append(buf, size_t(n));
    }
    // The greeting is a bare line ahead of the records. Until its newline is there, the bytes stay
    // in the buffer, because the record parser could not make sense of them.
    if (greeting.empty()) {
      const size_t nl = in.find('\n');
      if (nl == std::string::npos) return;
      greeting = in.substr(0, nl + 1);
      in.erase(0, nl + 1);
    }
    char type;
    std::string payload;
    // Runs even when the connection has just closed, so an end record that came together with the
    // hangup is still taken. An incomplete record stays in the buffer for the next read.
    while (pc::TakeRecord(in, pc::kMaxServerRecord, type, payload) == pc::TakeResult::kTaken) {
      if (type == pc::kRecordScreen) {
        EXPECT_TRUE(pc::ApplyScreenPayload(payload, model));
        wire.push_back(payload);
        Draw();
      } else if (type == pc::kRecordEnd) {
        exitCode = pc::ParseCodePayload(payload);
        Leave();
      } else if (type == pc::kRecordDetached) {
        detached = true;
        Leave();
      }
    }
  }
  // Compares only the start of the row: the emulator's text is padded with blanks to the full
  // width.
  bool Shows(int row, const std::string& text) { return term.Text(row).substr(0, text.size()) == text; }

  int fd = -1;
  bool closed = false, detached = false;
  // Stays -1 until an end record comes, which tells a detached client from one that saw the
  // program end.
  int exitCode = -1;
  std::string in, greeting;
  std::vector<std::string> frames;  // what the renderer drew
  std::vector<std::string> wire;    // the screen payloads as they came
  pc::ScreenModel model;
  pc::Renderer renderer;
  TestTerminal term;
};

class ServerTest : public ::testing::Test {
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
    pc::KeyboardClear();
  }
  testing_support::ScratchDir dir;
  // Must stay below dir: members are initialised in the order they are declared, and this one uses
  // dir.
  std::string path = dir.file("NODE1.SCREEN");
};

TEST_F(ServerTest, SocketIsForItsOwnerOnly) {
  struct stat st{};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(ServerTest, NewClientGetsTheWholeScreenThenWhatChanges) {
  // Byte C4 is the horizontal line of code page 437 and must arrive as U+2500.
  pc::WriteText("Hello \xC4\xC4");
  pc::GotoXY(1, 25);
  pc::WriteText("bottom");
  Client a;
  ASSERT_TRUE(a.Connect(path));
  EXPECT_EQ(a.greeting, pc::kAttachGreeting);
  ASSERT_TRUE(a.Until([&] { return a.Shows(25, "bottom"); }));
  EXPECT_TRUE(a.Shows(1, "Hello \u2500\u2500"));
  EXPECT_EQ(pc::AttachServerClients(), 1);

  // Marks where the first picture ends, so that the sums below count only what the change caused.
  const size_t before = a.frames.size(), sentBefore = a.wire.size();
  pc::GotoXY(1, 3);
  pc::WriteText("more");
  ASSERT_TRUE(a.Until([&] { return a.Shows(3, "more"); }));
  // Only the change travels, not another whole screen.
  std::string since, sent;
  for (size_t i = before; i < a.frames.size(); ++i) since += a.frames[i];
  for (size_t i = sentBefore; i < a.wire.size(); ++i) sent += a.wire[i];
  // A whole screen is 25 x 80 = 2000 cells, so a limit of 100 bytes rules out a full one sent as
  // plain text; the clear sequence looked for below would betray a full redraw.
  EXPECT_LT(sent.size(), 100u);
  EXPECT_LT(since.size(), 100u);
  EXPECT_EQ(since.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(a.term.CursorRow(), 3);
  // Four letters written from column 1 leave the cursor in column 5.
  EXPECT_EQ(a.term.CursorCol(), 5);
}

TEST_F(ServerTest, KeysFromAClientAreBiosKeys) {
  Client a;
  ASSERT_TRUE(a.Connect(path));
  a.Send(pc::kRecordKeys, "\x1bOP");  // F1
  a.Send(pc::kRecordKeys, "\x1bh");   // Alt-H
  a.Send(pc::kRecordKeys, "y\r");
  std::string got;
  for (int i = 0; i < 400 && got.size() < 6; ++i) {
    // KeyPressed runs the front ends' feed, as the kit's wait does.
    while (pc::KeyPressed()) got += pc::ReadKey();
    usleep(2000);
  }
  // Extended keys are two bytes, a zero and the scan code: F1 gives 00 3B, Alt-H gives 00 23, and
  // with y and Enter that makes 6. The length is spelled out because a string built from the bare
  // literal would end at its first zero.
  EXPECT_EQ(got, std::string("\0\x3B\0\x23y\r", 6));
}

TEST_F(ServerTest, KeysFromAClientThatHangsUpStillCount) {
  Client a;
  ASSERT_TRUE(a.Connect(path));
  ASSERT_TRUE(a.Until([&] { return !a.frames.empty(); }));
  a.Send(pc::kRecordKeys, "z");
  // The key and the hangup are now both waiting for the server, which must deliver the one before
  // acting on the other.
  close(a.fd);
  // Keeps the destructor from closing the same number again, which by then could belong to another
  // descriptor.
  a.fd = -1;
  std::string got;
  for (int i = 0; i < 200 && got.empty(); ++i) {
    if (pc::KeyPressed()) got += pc::ReadKey();
  }
  EXPECT_EQ(got, "z");
  EXPECT_EQ(pc::AttachServerClients(), 0);
}

TEST_F(ServerTest, KeysTypedAheadWaitForRoomInTheKeyboard) {
  Client a;
  ASSERT_TRUE(a.Connect(path));
  // A paste: far more than the 15 keys the BIOS buffer holds, and more
  // than the decoder's own buffer.
  std::string text;
  // The alphabet repeats, so a lost or swapped key shows up in the comparison. The text ends in p
  // (119 % 26 = 15) and the second copy starts with a, so a fault at the seam shows too.
  for (int i = 0; i < 120; ++i) text += char('a' + i % 26);
  a.Send(pc::kRecordKeys, text);
  a.Send(pc::kRecordKeys, text);
  std::string got;
  // Takes at most one key a pass, which frees room bit by bit; 240 keys are due, and 2000 passes
  // leave plenty of slack.
  for (int i = 0; i < 2000 && got.size() < 2 * text.size(); ++i) {
    if (pc::KeyPressed()) got += pc::ReadKey();
  }
  EXPECT_EQ(got, text + text);
}

TEST_F(ServerTest, AKeyFromAClientEndsAnIdleWait) {
  Client a;
  ASSERT_TRUE(a.Connect(path));
  ASSERT_TRUE(a.Until([&] { return !a.frames.empty(); }));
  // The key comes while the node waits.
  std::string rec;
  pc::AppendRecord(rec, pc::kRecordKeys, "k");
  // The thread touches only the socket; the server itself still runs on the test's thread, inside
  // IdleWait.
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)!send(a.fd, rec.data(), rec.size(), MSG_NOSIGNAL);
  });
  const auto start = std::chrono::steady_clock::now();
  pc::IdleWait(3000);
  const auto waited = std::chrono::steady_clock::now() - start;
  typist.join();
  // The key is sent after about 100 ms and the full wait would take 3000, so 1500 tells the two
  // apart even on a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(1500));
  EXPECT_TRUE(pc::KeyPressed());
}

TEST_F(ServerTest, SeveralClientsEachHaveTheirOwnPicture) {
  pc::WriteText("first");
  Client a, b;
  ASSERT_TRUE(a.Connect(path));
  ASSERT_TRUE(a.Until([&] { return a.Shows(1, "first"); }));
  pc::GotoXY(1, 2);
  pc::WriteText("second");
  // b comes later and still sees everything; a sees the change.
  ASSERT_TRUE(b.Connect(path));
  ASSERT_TRUE(b.Until([&] { return b.Shows(1, "first") && b.Shows(2, "second"); }));
  ASSERT_TRUE(a.Until([&] { return a.Shows(2, "second"); }));
  EXPECT_EQ(pc::AttachServerClients(), 2);
  // Keys from either reach the keyboard.
  a.Send(pc::kRecordKeys, "a");
  b.Send(pc::kRecordKeys, "b");
  std::string got;
  for (int i = 0; i < 400 && got.size() < 2; ++i) {
    while (pc::KeyPressed()) got += pc::ReadKey();
    usleep(2000);
  }
  // The two clients are separate connections, so the order in which their keys arrive is not part
  // of the check.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, "ab");
}

TEST_F(ServerTest, DetachLeavesTheNodeRunningAndAnotherMayAttach) {
  pc::WriteText("running");
  auto a = std::make_unique<Client>();
  ASSERT_TRUE(a->Connect(path));
  ASSERT_TRUE(a->Until([&] { return a->Shows(1, "running"); }));
  a->Send(pc::kRecordQuit, "");
  ASSERT_TRUE(a->Until([&] { return a->closed; }));
  EXPECT_TRUE(a->detached);
  EXPECT_EQ(a->exitCode, -1);
  EXPECT_EQ(a->term.CursorRow(), 2);  // handed back below the picture
  EXPECT_EQ(pc::AttachServerClients(), 0);

  pc::GotoXY(1, 2);
  pc::WriteText("still");
  Client again;
  ASSERT_TRUE(again.Connect(path));
  ASSERT_TRUE(again.Until([&] { return again.Shows(1, "running") && again.Shows(2, "still"); }));
}

TEST_F(ServerTest, EndBringsTheLastPictureAndTheExitCode) {
  Client a, b;
  ASSERT_TRUE(a.Connect(path));
  ASSERT_TRUE(b.Connect(path));
  ASSERT_TRUE(a.Until([&] { return !a.frames.empty(); }));
  pc::GotoXY(1, 6);
  pc::WriteText("\xFE closing line");
  // The end must override the dark screen, or the clients would be left without the closing line.
  pc::SetRefresh(false);  // even a dark screen ends with its picture
  pc::AttachServerEnd(27);
  for (Client* c : {&a, &b}) {
    // Does not poll: the server has ended, so the picture, the exit code and the hangup must
    // already be in the socket.
    ASSERT_TRUE(c->Until([&] { return c->closed; }, false));
    EXPECT_EQ(c->exitCode, 27);
    EXPECT_TRUE(c->Shows(6, "\u25A0 closing line"));
    // The lowest text is in row 6, so the terminal is handed back at the start of row 7.
    EXPECT_EQ(c->term.CursorRow(), 7);
    EXPECT_EQ(c->term.CursorCol(), 1);
  }
  EXPECT_FALSE(pc::AttachServerRunning());
  struct stat st{};
  EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket file stays";
}

TEST_F(ServerTest, RefusedPeerIsToldAndTheNodeCarriesOn) {
  Client in;
  ASSERT_TRUE(in.Connect(path));
  // Set after the first client is in, which shows that the rule decides about newcomers and does
  // not throw out those already accepted.
  pc::AttachServerSetPeerRule([](uid_t, uid_t) { return false; });
  Client stranger;
  ASSERT_TRUE(stranger.Connect(path));
  ASSERT_TRUE(stranger.Until([&] { return stranger.closed; }));
  // rfind with position 0 matches only at the very start, so this checks a prefix; the line may go
  // on after it.
  EXPECT_EQ(stranger.greeting.rfind(pc::kAttachRefused, 0), 0u) << stranger.greeting;
  EXPECT_TRUE(stranger.frames.empty());
  // The stranger's keys never reached the keyboard; the client let in still works.
  EXPECT_EQ(pc::AttachServerClients(), 1);
  pc::WriteText("after");
  ASSERT_TRUE(in.Until([&] { return in.Shows(1, "after"); }));
}

TEST_F(ServerTest, ABadClientIsDroppedAlone) {
  Client good, bad;
  ASSERT_TRUE(good.Connect(path));
  ASSERT_TRUE(bad.Connect(path));
  // A well-formed record of a type the server does not accept; it must cost only its sender the
  // connection.
  bad.Send('?', "junk");
  ASSERT_TRUE(bad.Until([&] { return bad.closed; }));
  EXPECT_EQ(pc::AttachServerClients(), 1);
  pc::WriteText("fine");
  ASSERT_TRUE(good.Until([&] { return good.Shows(1, "fine"); }));
}

TEST_F(ServerTest, ANewSizeRedrawsForThatSize) {
  pc::WriteText("sized");
  // The emulator is 100 columns wide although the client reports 40, so column 60 exists and can
  // be seen to stay blank.
  Client a(40, 100);
  ASSERT_TRUE(a.Connect(path, true, 25, 40));
  ASSERT_TRUE(a.Until([&] { return a.Shows(1, "sized"); }));
  pc::GotoXY(60, 1);
  pc::WriteText("far");
  pc::AttachServerPoll(true);
  a.Read();
  EXPECT_EQ(a.term.Text(1).substr(59, 3), "   ");  // beyond its 40 columns: not drawn
  // Send also resets the client's renderer and redraws from its model, so the whole picture is
  // drawn again for 100 columns.
  a.Send(pc::kRecordSize, pc::SizePayload(40, 100));
  ASSERT_TRUE(a.Until([&] { return a.term.Text(1).substr(59, 3) == "far"; }));
  EXPECT_NE(a.frames.back().find("\x1b[2J"), std::string::npos);
}

TEST_F(ServerTest, ASlowClientIsNotWaitedForAndCatchesUp) {
  Client a;
  ASSERT_TRUE(a.Connect(path));
  // The client reads nothing while the screen changes many times over:
  // far more than a socket buffer holds.
  for (int i = 0; i < 300; ++i) {
    pc::GotoXY(1, 1);
    // Rows of 79 characters stay clear of the wrap at column 80, and the 24th line break leads to
    // row 25 without scrolling. All rounds together write 300 x 24 x 79 = 568,800 characters.
    for (int row = 0; row < 24; ++row) pc::WriteText(std::string(79, char('A' + (i + row) % 26)) + "\r\n");
    pc::WriteText("round " + std::to_string(i));
    pc::AttachServerPoll(true);
  }
  // Rounds in between may never be shown; only the last state has to arrive. In round 299 the
  // first row holds the letter N, as 299 % 26 = 13.
  ASSERT_TRUE(a.Until([&] { return a.Shows(25, "round 299"); }));
  EXPECT_EQ(a.term.Text(1), std::string(79, char('A' + 299 % 26)) + " ");
}

// Uses no fixture, because ServerTest would already have a server running and only one can run at
// a time.
TEST(ServerStart, StaleSocketOfOursIsReplacedAnythingElseIsLeftAlone) {
  testing_support::ScratchDir dir;
  std::string error;
  // A stale socket: its node is gone.
  const std::string stale = dir.file("NODE2.SCREEN");
  const int old = Listener(stale);
  ASSERT_GE(old, 0);
  close(old);
  ASSERT_TRUE(pc::AttachServerStart(stale, error)) << error;
  EXPECT_FALSE(pc::AttachServerStart(stale, error));  // one at a time
  // Also removes the socket file, without which the Listener below could not bind the same name.
  pc::AttachServerEnd(0);

  // A live socket: another node serves it.
  const int live = Listener(stale);
  // Listening is what makes the socket live: a connection to it is now accepted by the kernel,
  // where a merely bound one refuses it.
  ASSERT_EQ(listen(live, 1), 0);
  EXPECT_FALSE(pc::AttachServerStart(stale, error));
  EXPECT_NE(error.find("another"), std::string::npos) << error;
  close(live);
  // Closing a Unix socket leaves its file behind, so it is removed by hand.
  unlink(stale.c_str());

  // A plain file is never removed.
  const std::string file = dir.file("NODE3.SCREEN");
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // server looks at the path.
  std::ofstream(file) << "keep";
  EXPECT_FALSE(pc::AttachServerStart(file, error));
  EXPECT_EQ(dir.read("NODE3.SCREEN"), "keep");

  // A name of 120 characters does not fit into sun_path, which holds 108 bytes on Linux; it must
  // be refused, not cut short to some other path.
  EXPECT_FALSE(pc::AttachServerStart(dir.file(std::string(120, 'n')), error));
  EXPECT_FALSE(pc::AttachServerStart(dir.file("missing/NODE4.SCREEN"), error));
  EXPECT_FALSE(pc::AttachServerRunning());
}

}  // namespace
