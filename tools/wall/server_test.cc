// The wall's server with a page that stops reading: it is dropped once its
// last message has waited too long, the others go on, and the board never
// waits for it.
#include "tools/wall/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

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

TEST(WallServerTest, AReaderThatStopsReadingIsDroppedAndTheOthersGoOn) {
  net::io_context io;
  wall::Board board(io, "C:\\NOWHERE");
  wall::ServerOptions options;
  options.port = 0;
  options.token = kToken;
  options.stallSeconds = 1;
  wall::Server server(io, board, options);
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  auto work = net::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  // However the test ends, the server's thread is ended and joined.
  struct Joiner {
    std::thread& t;
    net::io_context& io;
    ~Joiner() {
      io.stop();
      if (t.joinable()) t.join();
    }
  } joiner{runner, io};
  auto inIo = [&](auto f) {
    std::promise<void> done;
    net::post(io, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  };
  constexpr int kNodes = 20;
  inIo([&] {
    for (int n = 1; n <= kNodes; ++n) board.Attached(n);
  });

  const int slow = OpenPage(server.Port(), 2048);
  const int reader = OpenPage(server.Port(), 1 << 20);
  ASSERT_GE(slow, 0);
  ASSERT_GE(reader, 0);
  // The server counts a page once its side of the upgrade is done.
  size_t watchers = 0;
  for (int i = 0; i < 200 && watchers != 2; ++i) {
    inIo([&] { watchers = server.Watchers(); });
    if (watchers != 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(watchers, 2u);
  // Every node's screen changes on and on (more than any socket buffer
  // holds); the reader takes it all, the slow page nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (int round = 0; std::chrono::steady_clock::now() < deadline && watchers == 2; ++round) {
    inIo([&] {
      for (int n = 1; n <= kNodes; ++n) ASSERT_TRUE(board.Screen(n, ScreenPayload(round + n)));
    });
    ASSERT_TRUE(Drain(reader, 10)) << "the reading page was dropped";
    inIo([&] { watchers = server.Watchers(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(watchers, 1u) << "the page that stopped reading was kept";
  inIo([&] { ASSERT_TRUE(board.Screen(1, ScreenPayload(1000))); });
  EXPECT_TRUE(Drain(reader, 100)) << "the reading page was dropped";
  close(slow);
  close(reader);
  inIo([&] {
    server.Stop();
    board.Stop();
  });
  work.reset();
}

}  // namespace
