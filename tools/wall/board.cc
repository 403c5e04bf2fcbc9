// Finding the board's running nodes and keeping their screens and facts.
#include "tools/wall/board.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kit/core/records.h"
#include "pc/dos/path.h"
#include "pc/front/attach.h"
#include "pc/video/cp437.h"
#include "tools/wall/link.h"

using namespace molvan;

namespace wall {

namespace net = boost::asio;

namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(500);
// With a look every 500 ms, a refused node is passed over for about four looks.
constexpr auto kRetryRefused = std::chrono::seconds(2);

// Reads up to `size` bytes from the start of a host file; the count read.
size_t ReadHead(const std::string& path, void* into, size_t size) {
  if (path.empty()) return 0;
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name; the fstat below then turns away
  // whatever is not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st{};
  size_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A read may bring less than asked, so it repeats until the size is reached, the file ends or
    // a read fails. Callers that need a whole record compare the count with its size.
    while (got < size) {
      const ssize_t n = read(fd, static_cast<char*>(into) + got, size - got);
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  close(fd);
  return got;
}

// The time of last change in nanoseconds, or -1 when there is no such file: 5 s and 7 ns give
// 5000000007.
int64_t StampNs(const std::string& path) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string Utf8(std::string_view cp437) {
  std::string out;
  // A zero byte becomes a blank, so a field padded with zeros loses its padding in the loop below
  // just as one padded with blanks does.
  for (char c : cp437) out += c == 0 ? std::string_view(" ") : pc::Cp437Glyph(uint8_t(c));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t lead = s.find_first_not_of(' ');
  return lead == std::string::npos ? std::string() : s.substr(lead);
}

}  // namespace

Board::Board(net::io_context& io, std::string dosHome) : io_(io), dosHome_(std::move(dosHome)), timer_(io) {
  while (!dosHome_.empty() && (dosHome_.back() == '\\' || dosHome_.back() == '/')) dosHome_.pop_back();
  // Nodes are indexed by their own number; entry 0 is never set up.
  for (int n = 1; n <= kMaxNodes; ++n) {
    nodes_[size_t(n)].number = n;
    nodes_[size_t(n)].socketPath = pc::NodeSocketPath(n);
  }
}

void Board::Start() {
  stopped_ = false;
  Scan();
  Arm();
}

void Board::Arm() {
  timer_.expires_after(kLookEvery);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    // stopped_ catches a look whose timer had already run out when Stop cancelled it, which
    // arrives without an error.
    if (ec || stopped_) return;
    Scan();
    Arm();
  });
}

void Board::Stop() {
  stopped_ = true;
  timer_.cancel();
  for (Node& node : nodes_)
    if (node.link) node.link->Close(), node.link.reset();
}

int Board::Live() const {
  int n = 0;
  for (const Node& node : nodes_) n += node.live;
  return n;
}

void Board::Scan() {
  for (int n = 1; n <= kMaxNodes; ++n) {
    Node& node = nodes_[size_t(n)];
    if (node.link) {
      // A link that is still attaching has no facts yet; its paths are set in Attached.
      if (node.live) ReadFacts(node, false);
      continue;
    }
    if (std::chrono::steady_clock::now() < node.retryAt) continue;
    struct stat st{};
    // lstat does not follow a symbolic link, so one that points to a socket does not count as a
    // node.
    if (node.socketPath.empty() || lstat(node.socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    // The link is stored while it is still connecting, so the next look does not start a second
    // one.
    node.link = std::make_shared<NodeLink>(io_, *this, n, node.socketPath);
    node.link->Start();
  }
}

// With fresh, finds the files and takes the first name and activity, leaving the Changed call to
// Attached. Without it, reads the status file only when its time has moved.
void Board::ReadFacts(Node& node, bool fresh) {
  if (fresh) {
    // The node's own configuration names its system directory.
    NodeConfigRecord config{};
    std::string configPath;
    const std::string n = std::to_string(node.number);
    pc::HostPath(dosHome_ + "\\CONFIG." + n, configPath);
    const bool haveConfig = ReadHead(configPath, &config, sizeof config) == sizeof config;
    // Without a complete configuration record the board's home stands in for the system directory,
    // and the node does not count as local.
    std::string system = haveConfig ? config.SystemPath.str() : dosHome_;
    while (!system.empty() && (system.back() == '\\' || system.back() == '/')) system.pop_back();
    node.local = haveConfig && int32_t(config.BaudRate) == 0;
    node.statusPath.clear();
    node.dropPath.clear();
    pc::HostPath(system + "\\NODE." + n, node.statusPath);
    pc::HostPath(system + "\\MOLDOOR." + n, node.dropPath);
    DropInfoRecord drop{};
    ReadHead(node.dropPath, &drop, sizeof drop);
    node.name = Utf8(drop.UserName.view());
    node.doing = node.local ? "local session" : "caller online";
    // The status file as it stands at the attach is marked as seen, so it is read only after its
    // next change.
    node.statusStamp = StampNs(node.statusPath);
    return;
  }
  const int64_t stamp = StampNs(node.statusPath);
  if (stamp == node.statusStamp) return;
  // Stored before the checks below: a stale, missing or short file is not tried again until its
  // time changes.
  node.statusStamp = stamp;
  // A status file older than this session tells of an earlier one.
  if (stamp < node.linkedAtNs) return;
  NodeStatusRecord status{};
  if (ReadHead(node.statusPath, &status, sizeof status) != sizeof status) return;
  const std::string name = Utf8(status.UserName.view());
  if (!name.empty()) node.name = name;
  const std::string activity = Utf8(status.Activity.view());
  // The chat status goes before the activity text, and the text before status 0. If none applies,
  // the former activity stays.
  if (status.Status == 17) node.doing = "in chat with the sysop";
  else if (!activity.empty()) node.doing = activity;
  else if (status.Status == 0) node.doing = "ending the session";
  Changed(true);
}

void Board::Changed(bool facts) {
  if (facts) factsVersion_ = NextVersion();
  if (onChange) onChange();
}

void Board::Attached(int n) {
  Node& node = nodes_[size_t(n)];
  node.seen = node.live = true;
  ++node.run;
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Must be set before the status file is judged, and taken from the real-time clock, because it
  // is compared with file times.
  node.linkedAtNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  node.screen.Reset(NextVersion());
  ReadFacts(node, true);
  Changed(true);
}

bool Board::Screen(int n, std::string_view payload) {
  Node& node = nodes_[size_t(n)];
  if (!node.screen.Apply(payload, NextVersion())) return false;
  // The status line's first row names the caller, should the drop file not.
  if (node.name.empty()) {
    const std::string row = node.screen.RowText(0);
    if (row.compare(0, 6, " User:") == 0) {
      // The name is cut from the 30 columns after the six of " User:", so " User: Ann" gives
      // "Ann". The matching prefix also proves the row long enough for substr.
      node.name = Trimmed(Utf8(row.substr(6, 30)));
      if (!node.name.empty()) factsVersion_ = NextVersion();
    }
  }
  Changed(false);
  return true;
}

void Board::Ended(int n, int code, bool lost) {
  Node& node = nodes_[size_t(n)];
  node.live = false;
  // Screen and name stay as they were. With the link gone, the next Scan may attach again if the
  // socket is there.
  node.link.reset();
  node.doing = lost ? "lost (ended without an exit code)" : "ended with exit code " + std::to_string(code);
  Changed(true);
}

void Board::Refused(int n) {
  // Not a console we may attach to (another user's, or full): looked at
  // again at the next look.
  nodes_[size_t(n)].link.reset();
  nodes_[size_t(n)].retryAt = std::chrono::steady_clock::now() + kRetryRefused;
}

bool Board::SendKeys(int n, const std::string& bytes) {
  // The range is checked before At the array is indexed, so a number from outside cannot reach
  // past its end.
  if (n < 1 || n > kMaxNodes) return false;
  Node& node = nodes_[size_t(n)];
  if (!node.live || !node.link) return false;
  node.link->SendKeys(bytes);
  return true;
}

}  // namespace wall
