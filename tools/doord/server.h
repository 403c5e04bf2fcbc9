// molvan-doord's server: its listeners, the limits at its door, the
// callers in its lobbies (lobby.h) and the doors it runs for them.
//
// A caller whose door is chosen gets a node (nodes.h), or one line that
// every node of the door is busy; the door is started with the caller's
// line (launch.h) and watched until it ends, whatever its end: then its
// process group is ended too, the node's files go and the node is free.
// A door that runs past its caller's time by kOvertimeMinutes is stopped
// (SIGTERM, then SIGKILL kStopSeconds later). The log gets one line for
// every connection, every start and every end, with the exit code, and
// for a door that fails, the last lines of what it said.
//
// When the server stops, its listeners close and callers still in a lobby
// are told; doors on rlogin and telnet lines go on (their nodes stay held
// until they end, and a server started again finds them so), while a
// browser caller's door loses its line, which the server carried.
//
// Everything runs on the one thread of the io_context, but for the starts
// of the doors, which a Launcher makes on a thread of its own.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/doord/config.h"
#include "tools/doord/launch.h"
#include "tools/doord/limits.h"
#include "tools/doord/lobby.h"
#include "tools/doord/log.h"
#include "tools/doord/nodes.h"

namespace doord {

constexpr int kOvertimeMinutes = 5;
constexpr int kStopSeconds = 10;
constexpr int kEndMessages = 5;  // the door's last lines logged when it fails

class WebListener;

class Server : public LobbyHost {
 public:
  Server(boost::asio::io_context& io, Config config, Log& log);
  ~Server() override;

  // Recovers the nodes and opens the listeners; false with the reason.
  bool Start(std::string& error);
  void Stop();
  // The port of each listener, in the order of the configuration.
  std::vector<uint16_t> Ports() const;

  // LobbyHost.
  const Config& Settings() const override { return config_; }
  void Note(const std::string& line) override { log_.Line(line); }
  std::vector<int> FreeNodes() const override;
  void Enter(std::shared_ptr<CallerLine> line, const Caller& caller, int d) override;
  void Left(const Caller& caller, const std::string& why) override;

  // A new connection on a listener (the web listener's WebSockets too):
  // the limits say whether it may come in; false when it was refused (the
  // caller told with `tell` when given).
  bool Admit(const Address& from, const std::string& peer, ListenKind kind, Caller& caller,
             const std::function<void(const char*)>& tell);
  // Starts a lobby for an admitted caller.
  void Welcome(std::shared_ptr<CallerLine> line, const ListenConfig& listen, Caller caller);

 private:
  struct Run;
  void Accept(size_t i);
  void AcceptSome(size_t i);
  void Accepted(size_t i, int fd, const sockaddr_storage& sa, socklen_t length);
  void EnterDoor(const std::shared_ptr<CallerLine>& line, const Caller& caller, int d);
  void Started(const std::shared_ptr<Run>& run, Launched launched);
  void WatchEnd(const std::shared_ptr<Run>& run);
  void Ended(const std::shared_ptr<Run>& run);
  void StartFailed(const Caller& caller, int d, int n, const std::string& why);
  void Recheck();
  // A node still locked just after its door's group was killed: looked at
  // again while the killed processes go, then left held (and said so).
  void Settle(int d, int n, int tries);
  void LogRefusal(const std::string& text);

  boost::asio::io_context& io_;
  Config config_;
  Log& log_;
  Limits limits_;
  Nodes nodes_;
  std::unique_ptr<Launcher> launcher_;
  std::vector<std::shared_ptr<const std::vector<std::string>>> doorEnv_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;  // nullptr for a web listener
  std::vector<std::unique_ptr<WebListener>> web_;
  std::vector<uint16_t> ports_;
  std::map<int, std::weak_ptr<Lobby>> lobbies_;
  std::map<int, std::shared_ptr<Run>> runs_;
  boost::asio::steady_timer recheck_, retryAccept_;
  int ids_ = 0;
  bool stopped_ = false, recheckArmed_ = false;
  std::chrono::steady_clock::time_point lastRefusal_{};
  int refusalsUnlogged_ = 0;
};

}  // namespace doord
