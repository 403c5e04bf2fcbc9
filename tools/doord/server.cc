/*
 * Accepts callers on the configured ports, counts them against the limits and runs a child process
 * for each one who gets a node of a door. An accepted connection goes through Accepted, Admit and
 * Welcome into a lobby, which comes back by Left or Enter; Enter leads by EnterDoor and the
 * launcher to Started, and the process's end to Ended. An admitted caller holds a place in
 * limits_, which Left, StartFailed or Ended gives back. The handlers run on the io_context's
 * thread and share lobbies_, runs_ and nodes_ without locks, so the launcher's results are posted
 * back there.
 */
#include "tools/doord/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cstring>

#include "tools/doord/boards.h"
#include "tools/doord/callername.h"
#include "tools/doord/command.h"
#include "tools/doord/dropfiles.h"
#include "tools/doord/rlogin.h"
#include "tools/doord/web.h"

extern char** environ;

namespace doord {

namespace net = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRecheckEvery = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
constexpr size_t kMaxMessage = 300;
// Telnet's DO TIMING-MARK: every telnet client answers it, so the door's
// line code sees at once that the caller speaks telnet.
constexpr char kTimingMark[] = "\xFF\xFD\x06";

std::string Id(int id) { return "#" + std::to_string(id); }

// The server's environment less what belongs to it alone, then the door's own.
std::vector<std::string> DoorEnvironment(const DoorConfig& d) {
  // The loop copies the server's own variables and the last step adds the door's, so a name set in
  // both reaches the door once, with the door's value.
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view v(*e);
    // LISTEN_, NOTIFY_SOCKET and WATCHDOG_ are how systemd speaks to a service it started; a door
    // that inherited them could take itself for that service.
    if (v.rfind("MOLVAN_", 0) == 0 || v.rfind("LISTEN_", 0) == 0 || v.rfind("NOTIFY_SOCKET=", 0) == 0 ||
        v.rfind("WATCHDOG_", 0) == 0)
      continue;
    bool overridden = false;
    // The = belongs to the comparison: without it a door setting TERM would also drop the server's
    // TERMINFO.
    for (const auto& [name, value] : d.env) overridden |= v.rfind(name + "=", 0) == 0;
    if (!overridden) env.emplace_back(v);
  }
  for (const auto& [name, value] : d.env) env.push_back(name + "=" + value);
  return env;
}

std::string Duration(Clock::duration d) {
  const long s = long(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  if (s < 60) return std::to_string(s) + " s";
  return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
}

std::string ExitText(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "ended";
}

// A door's message for the log: printable, cut.
std::string MessageText(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 gets through; carriage returns, ESC and the like are
    // dropped, which keeps one message on one line of the log.
    if (b == '\t') out += ' ';
    else if (b >= 0x20 && b != 0x7F) out += c;
  }
  if (out.size() > kMaxMessage) out.resize(kMaxMessage);
  return out;
}

// The last `count` lines with text of a file (its last 4 KiB looked at).
std::vector<std::string> LastLines(const std::string& path, int count) {
  std::vector<std::string> lines;
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO with no writer from
  // stalling the server's thread before fstat can turn it away.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return lines;
  struct stat st{};
  std::string tail;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file of 5000 bytes is read from 904 on, so the first line found may be the tail of a
    // longer one.
    const off_t from = st.st_size > 4096 ? st.st_size - 4096 : 0;
    char buf[4096];
    const ssize_t n = pread(fd, buf, sizeof buf, from);
    if (n > 0) tail.assign(buf, size_t(n));
  }
  close(fd);
  size_t start = 0;
  while (start < tail.size()) {
    size_t eol = tail.find('\n', start);
    if (eol == std::string::npos) eol = tail.size();
    const std::string text = MessageText(std::string_view(tail).substr(start, eol - start));
    if (!text.empty()) lines.push_back(text);
    start = eol + 1;
  }
  if (lines.size() > size_t(count)) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

// Grows the descriptor table now, while the server has one thread, to what
// its callers will need: once it has two, every growth waits for an RCU
// grace period (tens of milliseconds), and all callers with it.
void ReserveDescriptors(int connections) {
  struct rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  // Each caller: its socket (until its door has it), its door's pidfd, and
  // the browser's bridge; and the server's own.
  rlim_t want = rlim_t(connections) * 3 + 256;
  if (files.rlim_cur != RLIM_INFINITY && want > files.rlim_cur) want = files.rlim_cur;
  // F_DUPFD_CLOEXEC takes the lowest free number from want - 1 up, so the table has to grow that
  // far. For 100 connections want is 556 and the number asked for is 555. It has to stay below the
  // soft limit, hence the cut above; a failure is passed over.
  const int fd = fcntl(0, F_DUPFD_CLOEXEC, int(want - 1));
  if (fd >= 0) close(fd);
}

}  // namespace

// One door from its submission to the launcher until Ended or StartFailed. runs_ and the pending
// handlers share it, so a handler still finds it after the map has let go.
struct Server::Run {
  Run(net::io_context& io) : end(io), overtime(io) {}
  Caller caller;
  int door = 0, node = 0;
  pid_t pid = -1;
  Clock::time_point started;
  net::posix::stream_descriptor end;
  net::steady_timer overtime;
  bool stopping = false;
};

// limits_ is built from config_, since the parameter has been moved from by then; members are made
// in the order the class declares them, so config_ must stay declared before limits_.
Server::Server(net::io_context& io, Config config, Log& log)
    : io_(io),
      config_(std::move(config)),
      log_(log),
      limits_(config_.limits),
      recheck_(io),
      retryAccept_(io) {}

Server::~Server() {
  Stop();
  if (launcher_) launcher_->Stop();
}

// The acceptors made here take no caller until every listener is open. On false, error holds the
// reason, and acceptors already opened are closed when the server is destroyed.
bool Server::Start(std::string& error) {
  for (const DoorConfig& d : config_.doors) {
    struct stat st{};
    if (stat(d.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "the door " + d.name + "'s directory " + d.directory + " is not there";
      return false;
    }
  }
  std::vector<std::string> held;
  if (!nodes_.Open(config_, error, held)) return false;
  for (const std::string& h : held)
    log_.Line(h + " is still in use by a door started before this server; it stays busy until that door ends");
  for (const DoorConfig& d : config_.doors)
    doorEnv_.push_back(std::make_shared<const std::vector<std::string>>(DoorEnvironment(d)));
  ReserveDescriptors(config_.limits.connections);
  // The launcher gets this function to hand its results over: what it passes is posted to io_ and
  // so runs on the server's thread.
  launcher_ = std::make_unique<Launcher>([this](std::function<void()> f) { net::post(io_, std::move(f)); });

  for (const ListenConfig& l : config_.listeners) {
    const std::string where = std::string(ListenKindName(l.kind)) + " listener on " + l.address + " port " +
                              std::to_string(l.port);
    if (l.kind == ListenKind::Web) {
      auto web = std::make_unique<WebListener>(io_, *this, l);
      if (!web->Start(error)) {
        error = where + ": " + error;
        return false;
      }
      ports_.push_back(web->Port());
      web_.push_back(std::move(web));
      // Keeps acceptors_ in step with config_.listeners and ports_, which are read with the same
      // index.
      acceptors_.push_back(nullptr);
      continue;
    }
    error_code ec;
    const net::ip::tcp::endpoint at(net::ip::make_address(l.address, ec), l.port);
    auto acceptor = std::make_unique<net::ip::tcp::acceptor>(io_);
    if (!ec) acceptor->open(at.protocol(), ec);
    if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor->bind(at, ec);
    if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (!ec) acceptor->non_blocking(true, ec);  // accepted until none is left, never waited for
    if (ec) {
      error = "cannot open the " + where + ": " + ec.message();
      return false;
    }
    // Asked of the socket, because a configured port 0 lets the system choose one.
    ports_.push_back(acceptor->local_endpoint().port());
    acceptors_.push_back(std::move(acceptor));
  }
  for (size_t i = 0; i < config_.listeners.size(); ++i) {
    const ListenConfig& l = config_.listeners[i];
    log_.Line(std::string("listening: ") + ListenKindName(l.kind) + " on " + l.address + " port " +
              std::to_string(ports_[i]) + (l.door.empty() ? "" : " for the door " + l.door));
    if (acceptors_[i]) Accept(i);
  }
  Recheck();
  return true;
}

// Setting stopped_ first makes a second call, as from the destructor, return at once, and makes
// accept, settle and recheck handlers already queued give up.
void Server::Stop() {
  if (stopped_) return;
  stopped_ = true;
  error_code ignored;
  for (auto& a : acceptors_)
    if (a) a->close(ignored);
  for (auto& w : web_) w->Stop();
  // Walks a copy: Left and Enter erase from lobbies_, and a lobby that is stopped may call them in
  // the middle of this loop.
  for (auto& [id, weak] : std::map<int, std::weak_ptr<Lobby>>(lobbies_))
    if (auto lobby = weak.lock()) lobby->Stop();
  recheck_.cancel();
  retryAccept_.cancel();
  // Only the server's waits are cancelled and no signal is sent: WatchEnd and the overtime
  // handlers see the error and do nothing.
  for (auto& [id, run] : runs_) {
    run->overtime.cancel();
    run->end.cancel(ignored);
  }
}

std::vector<uint16_t> Server::Ports() const { return ports_; }

std::vector<int> Server::FreeNodes() const {
  std::vector<int> free;
  for (size_t d = 0; d < config_.doors.size(); ++d) free.push_back(nodes_.FreeCount(int(d)));
  return free;
}

void Server::LogRefusal(const std::string& text) {
  // A flood is told in a line a second, not a line a connection.
  const auto now = Clock::now();
  if (now - lastRefusal_ < std::chrono::seconds(1)) {
    ++refusalsUnlogged_;
    return;
  }
  lastRefusal_ = now;
  // If one refusal is logged and 40 more come within the second after it, the next later one
  // carries the 40 in its line. The count waits for such a line, so it shows up only when another
  // refusal comes.
  std::string more;
  if (refusalsUnlogged_ > 0) more = " (and " + std::to_string(refusalsUnlogged_) + " more refused before it)";
  refusalsUnlogged_ = 0;
  log_.Line(text + more);
}

// On true the caller holds a place in limits_ that has to be given back with Leave, using the same
// address and board flag; boardAddress keeps the flag for that. A refused connection gets no id.
bool Server::Admit(const Address& from, const std::string& peer, ListenKind kind, Caller& caller,
                   const std::function<void(const char*)>& tell) {
  const bool board = IsBoardAddress(config_, from);
  const Limits::Verdict v = limits_.Admit(from, board, Clock::now());
  if (v != Limits::Verdict::kAdmit) {
    if (tell) tell(RefusalText(v));
    LogRefusal(std::string("refused ") + ListenKindName(kind) + " from " + peer + ": " + RefusalText(v));
    return false;
  }
  caller = Caller{};
  caller.id = ++ids_;
  caller.kind = kind;
  caller.from = from;
  caller.peer = peer;
  caller.boardAddress = board;
  log_.Line(Id(caller.id) + " connect " + ListenKindName(kind) + " from " + peer);
  return true;
}

// Registered before Start, so that a lobby which ends at once finds its entry to erase. The map
// has only a weak pointer and does not keep the lobby alive; the id is read first because caller
// is moved from.
void Server::Welcome(std::shared_ptr<CallerLine> line, const ListenConfig& listen, Caller caller) {
  const int id = caller.id;
  auto lobby = std::make_shared<Lobby>(io_, *this, std::move(line), listen, std::move(caller));
  lobbies_[id] = lobby;
  lobby->Start();
}

void Server::Accept(size_t i) {
  acceptors_[i]->async_wait(net::socket_base::wait_read, [this, i](const error_code& ec) {
    if (!stopped_ && !ec) AcceptSome(i);
  });
}

void Server::AcceptSome(size_t i) {
  // Until none is left (the listener's readiness is told once), a batch at
  // a time: the callers already in the lobby get their turns between.
  constexpr int kBatch = 64;
  for (int k = 0; k < kBatch; ++k) {
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    const int fd = accept4(acceptors_[i]->native_handle(), reinterpret_cast<sockaddr*>(&sa), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      Accepted(i, fd, sa, length);
      continue;
    }
    // The queue is empty, so waiting for readiness is right again; this depends on the listener
    // being non-blocking.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Accept(i);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Out of descriptors (or the like): try again shortly rather than spin.
    LogRefusal("cannot accept on port " + std::to_string(ports_[i]) + ": " + std::strerror(errno));
    retryAccept_.expires_after(kAcceptRetry);
    retryAccept_.async_wait([this, i](const error_code& e) {
      if (!e && !stopped_) AcceptSome(i);
    });
    return;
  }
  net::post(io_, [this, i] {
    if (!stopped_) AcceptSome(i);
  });
}

// Owns fd until socket.assign succeeds: each way out before that closes it.
void Server::Accepted(size_t i, int fd, const sockaddr_storage& sa, socklen_t length) {
  Address from;
  if (!AddressOf(reinterpret_cast<const sockaddr*>(&sa), length, from)) {
    close(fd);
    return;
  }
  const uint16_t remotePort = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port
                                                             : reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
  const ListenConfig& listen = config_.listeners[i];
  // A board sends its rlogin handshake with the connection: when it is
  // here whole, its answer goes before anything else is done.
  bool answered = false;
  if (listen.kind == ListenKind::Rlogin) {
    char head[kMaxRloginHandshake + 1];
    // MSG_PEEK leaves the handshake in the socket, so it can be read again in full; a partial or
    // malformed one is not answered here.
    const ssize_t n = recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    RloginHandshake h;
    size_t used = 0;
    std::string why;
    if (n > 0 && ParseRlogin(std::string_view(head, size_t(n)), h, used, why) == RloginParse::kWhole)
      answered = send(fd, "", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
  }
  const std::string peer = from.Text() + " port " + std::to_string(remotePort);
  Caller caller;
  // An rlogin client gets the zero byte before any text, so the refusal supplies it unless it has
  // been sent. The send may not block, so a refused caller cannot hold up the thread; its result
  // is dropped.
  const bool admitted = Admit(from, peer, listen.kind, caller, [fd, &listen, answered](const char* text) {
    std::string line = listen.kind == ListenKind::Rlogin && !answered ? std::string(1, '\0') : std::string();
    line += "\r\n" + std::string(text) + "\r\n";
    (void)!send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  });
  if (!admitted) {
    close(fd);
    return;
  }
  caller.answered = answered;
  net::ip::tcp::socket socket(io_);
  error_code ec;
  socket.assign(sa.ss_family == AF_INET6 ? net::ip::tcp::v6() : net::ip::tcp::v4(), fd, ec);
  if (ec) {
    close(fd);
    // Admit has counted this caller, so the failure has to go through Left to give the place back.
    Left(caller, "cannot take the connection: " + ec.message());
    return;
  }
  Welcome(std::make_shared<TcpLine>(std::move(socket)), listen, std::move(caller));
}

// The way out for a caller who never got as far as the launcher. From EnterDoor the lobby entry is
// gone already, and erasing a missing id does nothing.
void Server::Left(const Caller& caller, const std::string& why) {
  log_.Line(Id(caller.id) + " gone: " + why);
  limits_.Leave(caller.from, caller.boardAddress);
  lobbies_.erase(caller.id);
}

// The posted function holds copies of line and caller: the references may point into the lobby,
// which can be gone by the time it runs.
void Server::Enter(std::shared_ptr<CallerLine> line, const Caller& caller, int d) {
  lobbies_.erase(caller.id);
  // After the callers already waiting for an answer.
  net::post(io_, [this, line, caller, d] { EnterDoor(line, caller, d); });
}

void Server::EnterDoor(const std::shared_ptr<CallerLine>& line, const Caller& caller, int d) {
  const DoorConfig& door = config_.doors[size_t(d)];
  int lock = -1;
  // 0 means that no node was free; otherwise lock is an open descriptor that is now this code's to
  // close or pass on.
  const int n = nodes_.Take(d, lock);
  if (n == 0) {
    line->Send("\r\nAll " + std::to_string(door.nodes) + " nodes of " + Cp437Text(door.title) +
               " are busy; please call again later.\r\n");
    line->Close();
    Left(caller, "every node of " + door.name + " is busy");
    return;
  }
  if (caller.kind == ListenKind::Telnet) line->Send(std::string(kTimingMark, 3));
  line->HandOver([this, line, caller, d, n, lock](int fd) {
    if (fd < 0) {
      close(lock);
      nodes_.Release(d, n);
      Left(caller, "hung up before the door started");
      return;
    }
    const DoorConfig& door = config_.doors[size_t(d)];
    DropFacts facts;
    facts.name = caller.name;
    facts.board = caller.board;
    facts.sysop = config_.name;
    facts.node = n;
    facts.minutes = door.minutes;
    facts.speed = caller.speed;
    facts.handle = kDoorSocketFd;
    facts.nodeDir = nodes_.NodeDir(d, n);
    Placeholders p;
    p.nodedir = facts.nodeDir;
    p.dropfile = facts.nodeDir + "/DOOR32.SYS";
    p.doorsys = facts.nodeDir + "/DOOR.SYS";
    p.node = std::to_string(n);
    p.handle = std::to_string(kDoorSocketFd);
    // With descriptor 3 this reads fd:3,telnet for a telnet caller and fd:3,raw for an rlogin or
    // browser caller.
    p.wiring = "fd:" + p.handle + (caller.kind == ListenKind::Telnet ? ",telnet" : ",raw");
    p.directory = door.directory;
    p.minutes = std::to_string(door.minutes);
    LaunchRequest req;
    req.socket = fd;
    req.lock = lock;
    req.nodeDir = facts.nodeDir;
    req.facts = std::move(facts);
    req.now = std::time(nullptr);
    req.outputPath = nodes_.OutputPath(d, n);
    // Each argument is expanded on its own, so a path with a blank in it stays one argument.
    for (const std::string& arg : door.command) req.argv.push_back(ExpandPlaceholders(arg, p));
    req.env = doorEnv_[size_t(d)];
    req.cwd = door.directory;
    auto run = std::make_shared<Run>(io_);
    run->caller = caller;
    run->door = d;
    run->node = n;
    runs_[caller.id] = run;
    launcher_->Submit(std::move(req), [this, run](Launched launched) { Started(run, std::move(launched)); });
  });
}

void Server::StartFailed(const Caller& caller, int d, int n, const std::string& why) {
  log_.Line(Id(caller.id) + " " + config_.doors[size_t(d)].name + " node " + std::to_string(n) +
            " could not start: " + why);
  nodes_.Release(d, n);
  launcher_->Queue([dir = nodes_.NodeDir(d, n)] { EmptyDirectory(dir); });
  limits_.Leave(caller.from, caller.boardAddress);
  runs_.erase(caller.id);
}

void Server::Started(const std::shared_ptr<Run>& run, Launched launched) {
  const DoorConfig& door = config_.doors[size_t(run->door)];
  if (launched.pid < 0) return StartFailed(run->caller, run->door, run->node, launched.error);
  if (launched.pidfd < 0) {
    // No way to see it end: it is not left running unwatched.
    kill(-launched.pid, SIGKILL);
    waitpid(launched.pid, nullptr, 0);
    return StartFailed(run->caller, run->door, run->node, launched.error);
  }
  run->pid = launched.pid;
  run->started = Clock::now();
  run->end.assign(launched.pidfd);
  const Caller& c = run->caller;
  log_.Line(Id(c.id) + " start " + door.name + " node " + std::to_string(run->node) + " for \"" + LogName(c.name) +
            "\"" + (c.tag.empty() ? std::string() : " of [" + c.tag + "]") + ", pid " + std::to_string(run->pid));
  WatchEnd(run);
  // A door that outlives its caller's time by far is stopped.
  run->overtime.expires_after(std::chrono::minutes(door.minutes + kOvertimeMinutes));
  run->overtime.async_wait([this, run](const error_code& ec) {
    if (ec || run->stopping) return;
    run->stopping = true;
    log_.Line(Id(run->caller.id) + " " + config_.doors[size_t(run->door)].name + " node " +
              std::to_string(run->node) + " ran " + std::to_string(kOvertimeMinutes) +
              " minutes past the caller's time: stopped");
    kill(-run->pid, SIGTERM);
    // The same timer again, so the cancel in Ended calls off the SIGKILL too once the door has
    // gone.
    run->overtime.expires_after(std::chrono::seconds(kStopSeconds));
    run->overtime.async_wait([run](const error_code& e) {
      if (!e) kill(-run->pid, SIGKILL);
    });
  });
}

// A pidfd turns readable when its process ends, which makes the end an ordinary event of the
// io_context, with no SIGCHLD handler.
void Server::WatchEnd(const std::shared_ptr<Run>& run) {
  run->end.async_wait(net::posix::descriptor_base::wait_read, [this, run](const error_code& ec) {
    if (ec) return;  // the server stops; the door goes on
    Ended(run);
  });
}

void Server::Ended(const std::shared_ptr<Run>& run) {
  // The door is a zombie until reaped, so its process group still has its
  // number: whatever of it is left goes first.
  kill(-run->pid, SIGKILL);
  int status = 0;
  while (waitpid(run->pid, &status, 0) < 0 && errno == EINTR) {
  }
  error_code ignored;
  run->overtime.cancel();
  run->end.close(ignored);
  nodes_.Release(run->door, run->node);
  // The caller's drop files go with the door (off this thread; a caller
  // after them finds the directory emptied again in any case).
  launcher_->Queue([dir = nodes_.NodeDir(run->door, run->node)] { EmptyDirectory(dir); });
  limits_.Leave(run->caller.from, run->caller.boardAddress);
  const DoorConfig& door = config_.doors[size_t(run->door)];
  log_.Line(Id(run->caller.id) + " end " + door.name + " node " + std::to_string(run->node) + " for \"" +
            LogName(run->caller.name) + "\": " + ExitText(status) + " after " + Duration(Clock::now() - run->started));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    for (const std::string& line : LastLines(nodes_.OutputPath(run->door, run->node), kEndMessages))
      log_.Line(Id(run->caller.id) + " " + door.name + " node " + std::to_string(run->node) + " said: " + line);
  // Still held after Release: a process that left the door's group, or one not quite dead yet, has
  // the lock.
  if (nodes_.State(run->door, run->node) == NodeState::kHeld) Settle(run->door, run->node, 0);
  runs_.erase(run->caller.id);
}

// Looks at once and then up to 25 times more, 20 ms apart, before it leaves the node to the slower
// Recheck.
void Server::Settle(int d, int n, int tries) {
  constexpr int kTries = 25;  // every 20 ms: half a second for SIGKILL to take
  if (nodes_.Retry(d, n)) return;
  if (tries >= kTries) {
    log_.Line(config_.doors[size_t(d)].name + " node " + std::to_string(n) +
              " stays out of use: something the door started still holds it");
    Recheck();
    return;
  }
  // The handler holds the timer it waits on; without that copy the timer would die with this call
  // and cancel the wait.
  auto timer = std::make_shared<net::steady_timer>(io_, std::chrono::milliseconds(20));
  timer->async_wait([this, timer, d, n, tries](const error_code& ec) {
    if (!ec && !stopped_) Settle(d, n, tries + 1);
  });
}

// At most one wait is pending, which recheckArmed_ guards, and the chain ends by itself when no
// node is held. The handler clears the flag first, or its own call at the end would return without
// arming the timer again.
void Server::Recheck() {
  if (recheckArmed_ || stopped_ || !nodes_.AnyHeld()) return;
  recheckArmed_ = true;
  recheck_.expires_after(kRecheckEvery);
  recheck_.async_wait([this](const error_code& ec) {
    recheckArmed_ = false;
    if (ec || stopped_) return;
    std::vector<std::string> freed;
    nodes_.Recheck(freed);
    for (const std::string& f : freed) log_.Line(f + " is free again");
    Recheck();
  });
}

}  // namespace doord
