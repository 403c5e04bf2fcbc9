// The wall's server with a page that stops reading: it is dropped once its
// last message has waited too long, the others go on, and the board never
// waits for it. A node's end reaches every page: one watching when it
// comes, one busy taking screens then, and one that opens after it.
#include "tools/wall/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "pc/front/screenmodel.h"

namespace {

namespace net = boost::asio;

constexpr char kToken[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// A page's WebSocket by hand: the upgrade, then nothing read unless asked.
int OpenPage(unsigned short port, int receiveBuffer) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string req = "GET /ws HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                          "Origin: http://" + host + "\r\nCookie: molvan_wall=" + kToken + "\r\n\r\n";
  if (write(fd, req.data(), req.size()) != ssize_t(req.size())) return -1;
  std::string answer;
  char c;
  while (answer.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) answer += c;
  if (answer.rfind("HTTP/1.1 101", 0) != 0) return -1;
  return fd;
}

// Reads what has come; false once the wall has closed the connection.
bool Drain(int fd, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  char buf[65536];
  while (poll(&p, 1, waitMs) > 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    waitMs = 0;
  }
  return true;
}

// The page's side of the server's frames (never masked, never compressed).
struct PageReader {
  int fd;
  std::string in;

  // The next frame within waitMs: its opcode and payload; false on none.
  bool Next(int waitMs, int& opcode, std::string& payload) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      if (in.size() >= 2) {
        size_t len = uint8_t(in[1]) & 0x7f, at = 2;
        if (len == 126 && in.size() >= 4) len = size_t(uint8_t(in[2])) << 8 | uint8_t(in[3]), at = 4;
        if (len == 127 && in.size() >= 10) {
          len = 0;
          for (int i = 2; i < 10; ++i) len = len << 8 | uint8_t(in[size_t(i)]);
          at = 10;
        }
        const bool whole = (uint8_t(in[1]) & 0x7f) < 126 || at > 2;
        if (whole && in.size() >= at + len) {
          opcode = uint8_t(in[0]) & 0x0f;
          payload = in.substr(at, len);
          in.erase(0, at + len);
          return true;
        }
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, size_t(n));
    }
  }

  // Reads until a node list tells that node n is not live, or the time is
  // up: the last "doing" told of the node ("" for none), and in `live`
  // whether it was live then.
  std::string NodeState(int n, int waitMs, bool& live) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    int opcode;
    std::string payload;
    std::string doing;
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !Next(left, opcode, payload)) return doing;
      if (opcode != 1) continue;
      const nlohmann::json msg = nlohmann::json::parse(payload, nullptr, false);
      if (msg.is_discarded() || msg.value("t", "") != "nodes") continue;
      for (const auto& node : msg["nodes"])
        if (node.value("n", 0) == n) {
          live = node.value("live", true);
          doing = node.value("doing", "");
        }
      if (!doing.empty() && !live) return doing;  // the end, or the last word before the time was up
    }
  }
};

// A whole screen of the node, different each time.
std::string ScreenPayload(int round) {
  static uint8_t cells[pc::kScreenColumns * pc::kMaxScreenRows * 2];
  for (size_t i = 0; i < sizeof cells; i += 2) cells[i] = uint8_t('A' + (round + int(i)) % 26), cells[i + 1] = 7;
  static pc::ScreenModel shown;  // every payload whole: a model of another row count
  shown.rows = 1;
  std::string p;
  pc::AppendScreenPayload(p, pc::ScreenView{cells, 25, 1, 1, true, true, true}, 0, shown);
  return p;
}

// A wall server on an empty board, run on a thread of its own; Do runs a
// step on that thread and waits for it. However a test ends, the server's
// thread is stopped and joined.
struct RunningWall {
  explicit RunningWall(int stallSeconds) : server(io, board, Options(stallSeconds)) {}
  ~RunningWall() {
    io.stop();
    if (runner.joinable()) runner.join();
  }
  static wall::ServerOptions Options(int stallSeconds) {
    wall::ServerOptions options;
    options.port = 0;
    options.token = kToken;
    options.stallSeconds = stallSeconds;
    return options;
  }
  bool Start(std::string& error) {
    if (!server.Start(error)) return false;
    runner = std::thread([this] { io.run(); });
    return true;
  }
  template <typename F>
  void Do(F f) {
    std::promise<void> done;
    net::post(io, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Waits until the server counts this many pages (their side of the
  // upgrade done), two seconds at most; the count it reached.
  size_t AwaitWatchers(size_t count) {
    size_t watchers = 0;
    for (int i = 0; i < 200 && watchers != count; ++i) {
      Do([&] { watchers = server.Watchers(); });
      if (watchers != count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return watchers;
  }
  void Stop() {
    Do([&] {
      server.Stop();
      board.Stop();
    });
    work.reset();
  }

  net::io_context io;
  wall::Board board{io, "C:\\NOWHERE"};
  wall::Server server;
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(io);
  std::thread runner;
};

TEST(WallServerTest, AReaderThatStopsReadingIsDroppedAndTheOthersGoOn) {
  RunningWall wall(1);
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  constexpr int kNodes = 20;
  wall.Do([&] {
    for (int n = 1; n <= kNodes; ++n) wall.board.Attached(n);
  });

  const int slow = OpenPage(wall.server.Port(), 2048);
  const int reader = OpenPage(wall.server.Port(), 1 << 20);
  ASSERT_GE(slow, 0);
  ASSERT_GE(reader, 0);
  size_t watchers = wall.AwaitWatchers(2);
  EXPECT_EQ(watchers, 2u);
  // Every node's screen changes on and on (more than any socket buffer
  // holds); the reader takes it all, the slow page nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (int round = 0; std::chrono::steady_clock::now() < deadline && watchers == 2; ++round) {
    wall.Do([&] {
      for (int n = 1; n <= kNodes; ++n) ASSERT_TRUE(wall.board.Screen(n, ScreenPayload(round + n)));
    });
    ASSERT_TRUE(Drain(reader, 10)) << "the reading page was dropped";
    wall.Do([&] { watchers = wall.server.Watchers(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(watchers, 1u) << "the page that stopped reading was kept";
  wall.Do([&] { ASSERT_TRUE(wall.board.Screen(1, ScreenPayload(1000))); });
  EXPECT_TRUE(Drain(reader, 100)) << "the reading page was dropped";
  close(slow);
  close(reader);
  wall.Stop();
}

TEST(WallServerTest, ANodesEndReachesEveryPage) {
  RunningWall wall(60);  // the busy page is slow, not gone
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  // More screens than the busy page's socket holds.
  constexpr int kNodes = 20;
  wall.Do([&] {
    for (int n = 1; n <= kNodes; ++n) wall.board.Attached(n);
  });
  PageReader watching{OpenPage(wall.server.Port(), 1 << 20), {}};
  PageReader busy{OpenPage(wall.server.Port(), 2048), {}};
  ASSERT_GE(watching.fd, 0);
  ASSERT_GE(busy.fd, 0);
  bool live = true;
  ASSERT_EQ(wall.AwaitWatchers(2), 2u);
  // Screens pile up for the busy page, which reads nothing yet; the node
  // ends while its last screens still wait to be taken.
  for (int round = 0; round < 80; ++round) {
    wall.Do([&] {
      for (int n = 1; n <= kNodes; ++n) ASSERT_TRUE(wall.board.Screen(n, ScreenPayload(round + n)));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(Drain(watching.fd, 0));
  }
  wall.Do([&] {
    ASSERT_TRUE(wall.board.Screen(kNodes, ScreenPayload(99)));
    wall.board.Ended(kNodes, 7, false);
  });
  const std::string ended = "ended with exit code 7";
  EXPECT_EQ(watching.NodeState(kNodes, 10000, live), ended) << "the watching page missed the end";
  EXPECT_FALSE(live);
  live = true;
  EXPECT_EQ(busy.NodeState(kNodes, 10000, live), ended) << "the busy page missed the end";
  EXPECT_FALSE(live);
  PageReader late{OpenPage(wall.server.Port(), 1 << 20), {}};
  ASSERT_GE(late.fd, 0);
  live = true;
  EXPECT_EQ(late.NodeState(kNodes, 10000, live), ended) << "a page opened after the end does not see it";
  EXPECT_FALSE(live);
  for (int fd : {watching.fd, busy.fd, late.fd}) close(fd);
  wall.Stop();
}

}  // namespace
