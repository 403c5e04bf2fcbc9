// wall: what molvan-wall costs. A board of 225 nodes waits at its prompts
// (bulletin on every node, node 2 with a telnet caller, the others local
// sessions), each with its console socket. First the nodes alone: node 2's
// CPU share, all nodes' share together, and the caller's key latency at
// node 2's prompt. Then molvan-wall watches the board with one page open
// (headless Chromium on the wall's page, which shows all 225 screens), and
// the same figures are measured again, with the wall's own CPU share over
// BENCH_WALL_SECONDS (default 20): the goal is at most 5 % of one core
// (0.05 core), and the nodes' figures as they were without the wall (within
// the measurement's noise: 0.2 % of a core for a node's idle share, 0.3 ms
// for the median key latency). The references are the figures without the wall.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "bench/caller.h"
#include "bench/door_run.h"
#include "bench/harness.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr int kNodes = 225;
constexpr int kKeys = 300;
constexpr double kGoalWallPercent = 5.0;
constexpr double kIdleNoisePercent = 0.2;
constexpr double kLatencyNoiseMs = 0.3;

double Share(const std::vector<pid_t>& pids, double seconds, double* wallOnly = nullptr, pid_t wall = -1) {
  auto sum = [&](double* w) {
    double total = 0;
    for (pid_t p : pids) total += std::max(0.0, ProcessRunSeconds(p));
    if (w) *w = ProcessRunSeconds(wall);
    return total;
  };
  double w0 = 0, w1 = 0;
  const double c0 = sum(wallOnly ? &w0 : nullptr);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double c1 = sum(wallOnly ? &w1 : nullptr);
  const double elapsed = Seconds(Clock::now() - t0);
  if (wallOnly) *wallOnly = 100.0 * (w1 - w0) / elapsed;
  return 100.0 * (c1 - c0) / elapsed;
}

// The caller's key at node 2's page-end prompt until its echo; a backspace
// after it keeps the input short.
double KeyMs(LineCaller& caller, char key) {
  size_t from = caller.Received().size();
  const Clock::time_point sent = Clock::now();
  caller.Send(std::string_view(&key, 1));
  if (!caller.WaitForReceived(std::string_view(&key, 1), from, 5000)) Fail("no echo of a typed key");
  const double ms = Millis(caller.LastDataAt() - sent);
  from = caller.Received().size();
  caller.Send("\b");
  if (!caller.WaitForReceived("\b \b", from, 5000)) Fail("no echo of a backspace");
  return ms;
}

struct Figures {
  double node2, nodes, medianMs, p99Ms;
};

Figures Measure(const std::vector<pid_t>& nodes, LineCaller& caller, double seconds, double* wallShare = nullptr,
                pid_t wall = -1) {
  Figures f{};
  f.nodes = Share(nodes, seconds, wallShare, wall);
  f.node2 = Share({nodes[1]}, std::min(seconds, 10.0));
  std::mt19937 random(16);
  std::vector<double> ms;
  for (int i = 0; i < kKeys; ++i) {
    ms.push_back(KeyMs(caller, char('a' + i % 26)));
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 20000)(random)));
  }
  f.medianMs = Median(ms);
  f.p99Ms = Percentile(ms, 0.99);
  return f;
}

// A node's page as the wall sees it: a WebSocket on /ws?node=2, opened
// with a one-time link of its own, whose messages are timed as they arrive
// (by a reader thread).
class NodePage {
 public:
  NodePage(const std::string& link) : ws_(io_) {
    namespace beast = boost::beast;
    const std::string base = link.substr(0, link.find("/#"));
    const std::string hostPort = base.substr(7);
    const std::string secret = link.substr(link.find("#link=") + 6);
    boost::asio::ip::tcp::resolver resolver(io_);
    const std::string host = hostPort.substr(0, hostPort.rfind(':'));
    boost::asio::connect(ws_.next_layer(), resolver.resolve(host, hostPort.substr(hostPort.rfind(':') + 1)));
    ws_.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& req) {
      req.set(beast::http::field::origin, base);
    }));
    ws_.handshake(hostPort, "/ws?node=2");
    ws_.text(true);
    ws_.write(boost::asio::buffer(R"({"t":"hello","link":")" + secret + R"("})"));
    reader_ = std::thread([this] {
      beast::flat_buffer buf;
      boost::system::error_code ec;
      for (;;) {
        ws_.read(buf, ec);
        if (ec) break;
        std::lock_guard<std::mutex> lock(mu_);
        if (!ws_.got_text()) arrivals_.push_back(Clock::now());
        buf.consume(buf.size());
        cv_.notify_all();
      }
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
      cv_.notify_all();
    });
  }
  ~NodePage() {
    boost::system::error_code ec;
    ws_.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    reader_.join();
  }
  // The arrival of the next screen message after `after`; false when none
  // comes within a second.
  bool Next(Clock::time_point after, Clock::time_point& at) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool got = cv_.wait_for(lock, std::chrono::seconds(1), [&] {
      while (!arrivals_.empty() && arrivals_.front() < after) arrivals_.pop_front();
      return !arrivals_.empty() || closed_;
    });
    if (!got || arrivals_.empty()) return false;
    at = arrivals_.front();
    arrivals_.pop_front();
    return true;
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Clock::time_point> arrivals_;
  bool closed_ = false;
};

// The time from a caller's key at node 2 until the node's page has the
// screen with its echo, and the caller's own echo for the same keys.
void ScreenLatency(LineCaller& caller, NodePage& page, std::vector<double>& wallMs, std::vector<double>& echoMs) {
  std::mt19937 random(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the page's first screen is in
  for (int i = 0; i < 100; ++i) {
    for (const char* key : {"k", "\b"}) {
      const size_t from = caller.Received().size();
      const Clock::time_point sent = Clock::now();
      caller.Send(key);
      if (!caller.WaitForReceived(key[0] == 'k' ? "k" : "\b \b", from, 5000)) Fail("no echo of a typed key");
      Clock::time_point shown;
      if (!page.Next(sent, shown)) Fail("the node's page got no screen for a typed key");
      if (key[0] == 'k') {
        wallMs.push_back(Millis(shown - sent));
        echoMs.push_back(Millis(caller.LastDataAt() - sent));
      }
      // Past the wall's next push, so that each key is timed on its own.
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(60000, 90000)(random)));
    }
  }
}

std::string Chromium() {
  if (const char* c = std::getenv("MOLVAN_CHROMIUM")) return c;
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(p, X_OK) == 0) return p;
  Fail("no chromium (install Debian's chromium, or set MOLVAN_CHROMIUM)");
}

}  // namespace

int main() {
  const char* env = std::getenv("BENCH_WALL_SECONDS");
  const double seconds = env ? std::max(1.0, std::atof(env)) : 20.0;
  WorkDir dir("wall");
  if (!WriteSampleBoard(dir.path())) Fail("cannot write the sample board");
  // Every node beyond 2 is a copy of node 1, a local session: each file of
  // node 1 (CONFIG.1, MOLDOOR.1, ...) copied for it.
  std::vector<fs::path> nodeOne;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file() && e.path().extension() == ".1") nodeOne.push_back(e.path());
  for (int n = 3; n <= kNodes; ++n)
    for (const fs::path& p : nodeOne) {
      fs::path to = p;
      to.replace_extension("." + std::to_string(n));
      fs::copy_file(p, to, fs::copy_options::overwrite_existing);
    }

  auto nodeEnv = DoorEnv(dir.path());
  nodeEnv["MOLVAN_CONSOLE_SOCKET"] = std::nullopt;  // every node serves its console
  LineCaller caller;
  auto callerEnv = nodeEnv;
  callerEnv["MOLVAN_COM1"] = caller.Wiring();
  std::vector<pid_t> nodes;
  for (int n = 1; n <= kNodes; ++n)
    nodes.push_back(Spawn(Program("bulletin"), {std::to_string(n), "0"}, n == 2 ? callerEnv : nodeEnv, dir.path(),
                          "", n == 2 ? dir.file("node2.err") : "")
                        .pid);
  if (!caller.Accept(30000) || !caller.WaitForReceived(kMorePrompt, 0, 30000))
    Fail("node 2 did not reach its page-end prompt: " + ReadFile(dir.file("node2.err")));
  for (int n = 1; n <= kNodes; ++n) {
    const std::string sock = dir.file("BBS/NODE" + std::to_string(n) + ".SCREEN");
    for (int i = 0; i < 600 && access(sock.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (access(sock.c_str(), F_OK) != 0) Fail("node " + std::to_string(n) + " made no console socket");
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Note("wall: " + std::to_string(kNodes) + " nodes at their prompts; measuring them alone for " +
       Fixed(seconds, 0) + " s");
  const Figures alone = Measure(nodes, caller, seconds);

  // The wall, and one page open on it.
  auto wallEnv = DoorEnv(dir.path());
  const Spawned wall =
      Spawn(Program("molvan-wall"), {"--listen", "127.0.0.1:0"}, wallEnv, dir.path(), dir.file("wall.out"),
            dir.file("wall.err"));
  std::string link;
  for (int i = 0; i < 200 && link.empty(); ++i) {
    const std::string out = ReadFile(dir.file("wall.out"));
    const size_t at = out.find("http://");
    if (at != std::string::npos && out.find('\n', at) != std::string::npos)
      link = out.substr(at, out.find('\n', at) - at);
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (link.empty()) Fail("molvan-wall printed no address: " + ReadFile(dir.file("wall.err")));
  std::vector<std::string> args = {"--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--user-data-dir=" + dir.file("chromium"),
                                   "--window-size=1400,1000", link};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  const Spawned browser = Spawn(Chromium(), args, {}, dir.path());
  std::this_thread::sleep_for(std::chrono::seconds(8));  // the page opens and draws all 225 screens
  Note("wall: molvan-wall and a page on it; measuring for " + Fixed(seconds, 0) + " s");
  double wallShare = 0;
  const Figures watched = Measure(nodes, caller, seconds, &wallShare, wall.pid);
  std::vector<double> wallMs, echoMs;
  {
    // The browser has traded the printed link: the page asks for its own.
    const Spawned asked = Spawn(Program("molvan-wall"), {"--link"}, wallEnv, dir.path(), dir.file("link.out"),
                                dir.file("link.err"));
    WaitChild(asked.pid);
    const std::string out = ReadFile(dir.file("link.out"));
    const size_t at = out.find("http://");
    if (at == std::string::npos) Fail("molvan-wall --link printed no address: " + ReadFile(dir.file("link.err")));
    NodePage page(out.substr(at, out.find('\n', at) - at));
    ScreenLatency(caller, page, wallMs, echoMs);
  }
  KillChild(browser.pid);
  KillChild(wall.pid);

  Result("wall_cpu_225_nodes_one_page", Fixed(wallShare, 3) + " % of one core",
         "<= " + Fixed(kGoalWallPercent, 1) + " % (0.05 core)", "the nodes themselves: " + Fixed(alone.nodes, 3) + " %",
         wallShare <= kGoalWallPercent);
  Result("wall_node_idle_watched", Fixed(watched.node2, 3) + " % of one core",
         "<= unwatched + " + Fixed(kIdleNoisePercent, 1) + " %", "unwatched " + Fixed(alone.node2, 3) + " %",
         watched.node2 <= alone.node2 + kIdleNoisePercent);
  // The whole board's idle share, per node (the attached console's frame
  // check runs at each of the node's idle wake-ups while a client is in).
  Result("wall_idle_per_node_watched", Fixed(watched.nodes / kNodes, 4) + " % of one core",
         "<= unwatched + " + Fixed(kIdleNoisePercent, 1) + " %",
         "unwatched " + Fixed(alone.nodes / kNodes, 4) + " % (all " + std::to_string(kNodes) + ": " +
             Fixed(alone.nodes, 2) + " % alone, " + Fixed(watched.nodes, 2) + " % watched)",
         watched.nodes / kNodes <= alone.nodes / kNodes + kIdleNoisePercent);
  Result("wall_key_latency_watched_median", Fixed(watched.medianMs, 3) + " ms",
         "<= unwatched + " + Fixed(kLatencyNoiseMs, 1) + " ms", "unwatched " + Fixed(alone.medianMs, 3) + " ms",
         watched.medianMs <= alone.medianMs + kLatencyNoiseMs);
  Result("wall_key_latency_watched_p99", Fixed(watched.p99Ms, 3) + " ms", "(told, no goal of its own)",
         "unwatched " + Fixed(alone.p99Ms, 3) + " ms", true);

  Result("wall_screen_latency_median", Fixed(Median(wallMs), 2) + " ms", "<= 50 ms",
         "the caller's echo " + Fixed(Median(echoMs), 3) + " ms", Median(wallMs) <= 50);
  Result("wall_screen_latency_p99", Fixed(Percentile(wallMs, 0.99), 2) + " ms", "<= 50 ms",
         "the caller's echo " + Fixed(Percentile(echoMs, 0.99), 3) + " ms", Percentile(wallMs, 0.99) <= 50);

  for (pid_t p : nodes) kill(p, SIGTERM);
  for (pid_t p : nodes) WaitChild(p);
  return Finish();
}
