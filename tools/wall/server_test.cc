// The wall's server against pages written by hand: a page that stops
// reading is dropped once its last message has waited too long, the others
// go on, and the board never waits for it; a page that floods its own
// messages costs one answer's worth of memory; a node's end reaches every
// page; nothing of the board goes to a page before its first message shows
// a credential, and a watching one never takes a keyboard; one page holds
// a node's keyboard at a time; a flood of slow connections leaves a page
// with a session served.
#include "tools/wall/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "pc/front/screenmodel.h"

namespace {

namespace net = boost::asio;
using nlohmann::json;
using wall::Access;
using Clock = std::chrono::steady_clock;

int Connect(unsigned short port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A page's text frame: masked, as a browser sends it.
std::string ClientFrame(std::string_view payload) {
  std::string f;
  f += char(0x81);
  if (payload.size() < 126) {
    f += char(0x80 | payload.size());
  } else {
    f += char(0x80 | 126);
    f += char(payload.size() >> 8);
    f += char(payload.size() & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) f += char(payload[i] ^ mask[i % 4]);
  return f;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::string Hello(const std::string& session) { return json{{"t", "hello"}, {"session", session}}.dump(); }

// A page's WebSocket by hand: the upgrade, the first message (when given),
// then nothing read unless asked. -1 when the upgrade is refused or does
// not come within the time.
int OpenPage(unsigned short port, int receiveBuffer, const std::string& first, const std::string& path = "/ws",
             int waitMs = 10000) {
  const int fd = Connect(port, receiveBuffer);
  if (fd < 0) return -1;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                          "Origin: http://" + host + "\r\n\r\n";
  if (!SendAll(fd, req)) return close(fd), -1;
  std::string answer;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (answer.find("\r\n\r\n") == std::string::npos && poll(&p, 1, waitMs) == 1 && read(fd, &c, 1) == 1)
    answer += c;
  if (answer.rfind("HTTP/1.1 101", 0) != 0 || (!first.empty() && !SendAll(fd, ClientFrame(first)))) {
    close(fd);
    return -1;
  }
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
  bool closed = false;

  // The next frame within waitMs: its opcode and payload; false on none.
  bool Next(int waitMs, int& opcode, std::string& payload) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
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
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[65536];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        closed = true;
        return false;
      }
      in.append(buf, size_t(n));
    }
  }

  // The next text message of type t within waitMs (others are passed over);
  // a discarded json on none.
  json NextOf(const std::string& t, int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    int opcode;
    std::string payload;
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0 || !Next(left, opcode, payload)) return json(json::value_t::discarded);
      if (opcode != 1) continue;
      json msg = json::parse(payload, nullptr, false);
      if (!msg.is_discarded() && msg.value("t", "") == t) return msg;
    }
  }

  // Reads until a node list tells that node n is not live, or the time is
  // up: the last "doing" told of the node ("" for none), and in `live`
  // whether it was live then.
  std::string NodeState(int n, int waitMs, bool& live) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string doing;
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      const json msg = NextOf("nodes", std::max(left, 0));
      if (msg.is_discarded()) return doing;
      for (const auto& node : msg["nodes"])
        if (node.value("n", 0) == n) {
          live = node.value("live", true);
          doing = node.value("doing", "");
        }
      if (!doing.empty() && !live) return doing;  // the end, or the last word before the time was up
    }
  }

  // Reads until the wall closes the connection, within waitMs.
  bool ClosedWithin(int waitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    int opcode;
    std::string payload;
    while (!closed && Clock::now() < deadline) Next(100, opcode, payload);
    return closed;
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
  explicit RunningWall(int stallSeconds, bool watchOnly = false) : server(io, board, Options(stallSeconds, watchOnly)) {}
  ~RunningWall() {
    io.stop();
    if (runner.joinable()) runner.join();
  }
  static wall::ServerOptions Options(int stallSeconds, bool watchOnly) {
    wall::ServerOptions options;
    options.port = 0;
    options.stallSeconds = stallSeconds;
    options.watchOnly = watchOnly;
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
  // A session of this access, as a page gets one for a link.
  std::string Session(Access access) {
    std::string session;
    Do([&] {
      Access given;
      const std::string link = server.NewLink(access, given);
      const std::string secret = link.substr(link.find("#link=") + 6);
      session = server.TheCredentials().Exchange(secret, Clock::now(), given).value_or("");
    });
    return session;
  }
  // Waits until the server counts this many pages (their first message
  // taken), two seconds at most; the count it reached.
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
  const std::string session = wall.Session(Access::kFull);
  const int slow = OpenPage(wall.server.Port(), 2048, Hello(session));
  const int reader = OpenPage(wall.server.Port(), 1 << 20, Hello(session));
  ASSERT_GE(slow, 0);
  ASSERT_GE(reader, 0);
  size_t watchers = wall.AwaitWatchers(2);
  EXPECT_EQ(watchers, 2u);
  // Every node's screen changes on and on (more than any socket buffer
  // holds); the reader takes it all, the slow page nothing.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  for (int round = 0; Clock::now() < deadline && watchers == 2; ++round) {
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
  const std::string session = wall.Session(Access::kWatch);
  PageReader watching{OpenPage(wall.server.Port(), 1 << 20, Hello(session)), {}};
  PageReader busy{OpenPage(wall.server.Port(), 2048, Hello(session)), {}};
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
  PageReader late{OpenPage(wall.server.Port(), 1 << 20, Hello(session)), {}};
  ASSERT_GE(late.fd, 0);
  live = true;
  EXPECT_EQ(late.NodeState(kNodes, 10000, live), ended) << "a page opened after the end does not see it";
  EXPECT_FALSE(live);
  for (int fd : {watching.fd, busy.fd, late.fd}) close(fd);
  wall.Stop();
}

// A page that sent {"t":"release"} as fast as it could grew the wall by
// gigabytes: every answer was queued. The answers to a page's own messages
// coalesce now, and a page that reads none of them is dropped once the
// one on its way has waited stallSeconds.
TEST(WallServerTest, AFloodOfReleasesCostsOneAnswerAndAPageThatStopsReadingGoes) {
  RunningWall wall(2);
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  wall.Do([&] { wall.board.Attached(1); });
  const int page = OpenPage(wall.server.Port(), 2048, Hello(wall.Session(Access::kFull)), "/ws?node=1");
  ASSERT_GE(page, 0);
  ASSERT_EQ(wall.AwaitWatchers(1), 1u);
  std::atomic<bool> gone{false};
  std::thread flood([&] {
    std::string burst;
    for (int i = 0; i < 256; ++i) burst += ClientFrame(R"({"t":"release"})");
    while (SendAll(page, burst)) {
    }
    gone = true;
  });
  size_t most = 0;
  const auto start = Clock::now();
  while (!gone && Clock::now() - start < std::chrono::seconds(40)) {
    size_t queued = 0;
    wall.Do([&] { queued = wall.server.QueuedBytes(); });
    most = std::max(most, queued);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto took = Clock::now() - start;
  shutdown(page, SHUT_RDWR);
  flood.join();
  close(page);
  EXPECT_TRUE(gone) << "the page that reads nothing was kept";
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_LT(most, 16u * 1024) << "the answers piled up";  // one answer, or a screen, on its way
  EXPECT_EQ(wall.AwaitWatchers(0), 0u);
  wall.Stop();
}

// Nothing of the board before a credential: a first message that is not a
// hello, an unknown session, a link traded already each end the page (the
// last two with the reason); a link's hello gives a session that the next
// page may show.
TEST(WallServerTest, TheFirstMessageMustShowACredential) {
  RunningWall wall(10);
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  wall.Do([&] { wall.board.Attached(1); });
  const unsigned short port = wall.server.Port();
  struct Case {
    const char* what;
    std::string first;
    bool told;  // a "denied" message before the close
  } cases[] = {
      {"a key first", R"({"t":"key","k":"F1"})", false},
      {"not JSON", "hello", false},
      {"an unknown session", Hello(std::string(43, 'A')), true},
      {"no credential", R"({"t":"hello"})", false},
  };
  for (const Case& c : cases) {
    PageReader page{OpenPage(port, 1 << 20, c.first), {}};
    ASSERT_GE(page.fd, 0) << c.what;
    int opcode;
    std::string payload;
    std::string heard;
    while (page.Next(5000, opcode, payload)) heard += payload + "\n";
    EXPECT_TRUE(page.closed) << c.what;
    EXPECT_EQ(heard.find("\"nodes\""), std::string::npos) << c.what << ": " << heard;
    EXPECT_EQ(heard.find("\"denied\"") != std::string::npos, c.told) << c.what << ": " << heard;
    close(page.fd);
  }

  Access given;
  std::string link;
  wall.Do([&] { link = wall.server.NewLink(Access::kFull, given); });
  const std::string secret = link.substr(link.find("#link=") + 6);
  const std::string hello = json{{"t", "hello"}, {"link", secret}}.dump();
  PageReader first{OpenPage(port, 1 << 20, hello), {}};
  const json answer = first.NextOf("session", 5000);
  ASSERT_FALSE(answer.is_discarded());
  EXPECT_FALSE(answer["watch"].get<bool>());
  EXPECT_FALSE(first.NextOf("nodes", 5000).is_discarded());
  PageReader again{OpenPage(port, 1 << 20, hello), {}};
  EXPECT_FALSE(again.NextOf("denied", 5000).is_discarded()) << "a link traded twice";
  EXPECT_TRUE(again.ClosedWithin(5000));
  PageReader next{OpenPage(port, 1 << 20, Hello(answer["session"])), {}};
  EXPECT_FALSE(next.NextOf("nodes", 5000).is_discarded()) << "the session does not open the next page";
  for (int fd : {first.fd, again.fd, next.fd}) close(fd);
  wall.Stop();
}

// Watching is the credential's: a watching session never takes a keyboard,
// on a wall that gives keyboards to full ones; a watch-only wall makes
// every link a watching one.
TEST(WallServerTest, AWatchingSessionNeverTakesAKeyboard) {
  for (bool watchOnly : {false, true}) {
    SCOPED_TRACE(watchOnly ? "a watch-only wall" : "a full wall");
    RunningWall wall(10, watchOnly);
    std::string error;
    ASSERT_TRUE(wall.Start(error)) << error;
    wall.Do([&] { wall.board.Attached(1); });
    Access given = Access::kFull;
    wall.Do([&] { wall.server.NewLink(Access::kFull, given); });
    EXPECT_EQ(given, watchOnly ? Access::kWatch : Access::kFull);
    PageReader watcher{OpenPage(wall.server.Port(), 1 << 20, Hello(wall.Session(Access::kWatch)), "/ws?node=1"), {}};
    const json facts = watcher.NextOf("nodes", 5000);
    ASSERT_FALSE(facts.is_discarded());
    EXPECT_TRUE(facts["watchOnly"].get<bool>());
    for (const char* take : {R"({"t":"take"})", R"({"t":"take","over":true})"}) {
      ASSERT_TRUE(SendAll(watcher.fd, ClientFrame(take)));
      const json answer = watcher.NextOf("keyboard", 5000);
      ASSERT_FALSE(answer.is_discarded());
      EXPECT_FALSE(answer["taken"].get<bool>()) << take;
    }
    PageReader full{OpenPage(wall.server.Port(), 1 << 20, Hello(wall.Session(Access::kFull)), "/ws?node=1"), {}};
    ASSERT_TRUE(SendAll(full.fd, ClientFrame(R"({"t":"take"})")));
    const json answer = full.NextOf("keyboard", 5000);
    ASSERT_FALSE(answer.is_discarded());
    EXPECT_EQ(answer["taken"].get<bool>(), !watchOnly);
    close(watcher.fd);
    close(full.fd);
    wall.Stop();
  }
}

// Two pages once held one node's keyboard, and neither knew: their keys
// met at the caller. Taking a keyboard another page holds tells both
// pages and gives nothing; taking it over moves it, and the page that had
// it is told.
TEST(WallServerTest, TakingAHeldKeyboardTellsBothPagesAndNeedsASecondTake) {
  RunningWall wall(10);
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  wall.Do([&] { wall.board.Attached(1); });
  PageReader a{OpenPage(wall.server.Port(), 1 << 20, Hello(wall.Session(Access::kFull)), "/ws?node=1"), {}};
  PageReader b{OpenPage(wall.server.Port(), 1 << 20, Hello(wall.Session(Access::kFull)), "/ws?node=1"), {}};
  ASSERT_EQ(wall.AwaitWatchers(2), 2u);
  auto keyboard = [](PageReader& p) {
    const json m = p.NextOf("keyboard", 5000);
    return m.is_discarded() ? std::string("nothing") : std::string(m["taken"] ? "taken" : "free") +
                                                           (m["held"] ? ", held" : "") + ": " + m["why"].get<std::string>();
  };
  ASSERT_TRUE(SendAll(a.fd, ClientFrame(R"({"t":"take"})")));
  EXPECT_EQ(keyboard(a), "taken: ");
  ASSERT_TRUE(SendAll(b.fd, ClientFrame(R"({"t":"take"})")));
  EXPECT_EQ(keyboard(b), "free, held: Another page has this node's keyboard: take it again to take it over.");
  EXPECT_EQ(keyboard(a), "taken: Another page asks for this node's keyboard.");
  ASSERT_TRUE(SendAll(b.fd, ClientFrame(R"({"t":"take","over":true})")));
  EXPECT_EQ(keyboard(b), "taken: ");
  EXPECT_EQ(keyboard(a), "free: Another page took this node's keyboard.");
  // The page that has it gives it back: the other takes it at once.
  ASSERT_TRUE(SendAll(b.fd, ClientFrame(R"({"t":"release"})")));
  EXPECT_EQ(keyboard(b), "free: ");
  ASSERT_TRUE(SendAll(a.fd, ClientFrame(R"({"t":"take"})")));
  EXPECT_EQ(keyboard(a), "taken: ");
  // The node ends and runs again: its keyboard is free to take.
  wall.Do([&] {
    wall.board.Ended(1, 0, false);
    wall.board.Attached(1);
  });
  ASSERT_TRUE(SendAll(b.fd, ClientFrame(R"({"t":"take"})")));
  EXPECT_EQ(keyboard(b), "taken: ");
  close(a.fd);
  close(b.fd);
  wall.Stop();
}

// Seventy slow connections, each back as soon as it is dropped, once took
// every place the wall had: the sysop's page got none of its requests.
// Connections without a credential share a small pool of their own now,
// with a short time for their headers, and the page with a session is
// served: its requests of the page's files and its WebSockets, every one.
TEST(WallServerTest, TheSlowConnectionFloodLeavesAPageWithASessionServed) {
  RunningWall wall(10);
  std::string error;
  ASSERT_TRUE(wall.Start(error)) << error;
  wall.Do([&] { wall.board.Attached(1); });
  const unsigned short port = wall.server.Port();
  std::atomic<bool> stop{false};
  std::atomic<long> slowOnes{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 70; ++i)
    flood.emplace_back([&] {
      while (!stop) {
        const int fd = Connect(port);
        if (fd < 0) continue;
        ++slowOnes;
        const std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        bool open = SendAll(fd, start);
        while (open && !stop) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 200) != 0) break;  // dropped: back at once
          open = SendAll(fd, "x");
        }
        close(fd);
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood is in
  const std::string session = wall.Session(Access::kFull);
  int served = 0, asked = 0;
  const std::string host = "127.0.0.1:" + std::to_string(port);
  for (int i = 0; i < 40; ++i) {
    ++asked;
    const int fd = Connect(port);
    std::string answer;
    if (fd >= 0 && SendAll(fd, "GET /wall.js HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n")) {
      char buf[65536];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 5000) == 1) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
      }
    }
    if (fd >= 0) close(fd);
    served += answer.rfind("HTTP/1.1 200", 0) == 0;
    ++asked;
    PageReader page{OpenPage(port, 1 << 20, Hello(session), "/ws?node=1", 5000), {}};
    if (page.fd >= 0) {
      served += !page.NextOf("nodes", 5000).is_discarded();
      close(page.fd);
    }
  }
  stop = true;
  for (auto& t : flood) t.join();
  EXPECT_GT(slowOnes.load(), 70) << "the flood was not dropped and back";
  EXPECT_EQ(served, asked) << "requests of the page with a session went unserved";
  wall.Stop();
}

}  // namespace
