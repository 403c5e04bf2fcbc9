// molvan-doord: the kit's doors for every board, over rlogin and telnet,
// and for callers in a browser.
//
//   molvan-doord [--config FILE] [--check]
//
// Reads the configuration (/etc/molvan-doord.toml unless told otherwise),
// opens its listeners and runs until SIGTERM or SIGINT; SIGHUP opens the
// log file again (after a rotation).
#include <signal.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/doord/config.h"
#include "tools/doord/log.h"
#include "tools/doord/server.h"

namespace {

constexpr char kDefaultConfig[] = "/etc/molvan-doord.toml";

void Usage(FILE* to) {
  std::fputs(
      "usage: molvan-doord [--config FILE] [--check]\n"
      "Runs the doors of FILE (default /etc/molvan-doord.toml) for callers that\n"
      "boards send over rlogin, telnet guests and callers in a browser.\n"
      "  --config FILE  the configuration to serve\n"
      "  --check        read the configuration, say what it serves, and end\n"
      "  --version      the program's version\n",
      to);
}

// Returns 1 for main to pass on; a wrong command line ends with 2 instead.
int Fail(const std::string& why) {
  std::fprintf(stderr, "molvan-doord: %s\n", why.c_str());
  return 1;
}

// What a configuration serves, for --check (never a password).
void Describe(const doord::Config& c) {
  std::printf("%s: %s, state in %s, log to %s\n", c.path.c_str(), c.name.c_str(), c.state.c_str(),
              c.log.empty() ? "standard error" : c.log.c_str());
  for (const doord::ListenConfig& l : c.listeners)
    std::printf("listen: %s on %s port %u%s\n", doord::ListenKindName(l.kind), l.address.c_str(), unsigned(l.port),
                l.door.empty() ? "" : (" for the door " + l.door).c_str());
  for (const doord::DoorConfig& d : c.doors) {
    std::string command;
    for (const std::string& a : d.command) command += (command.empty() ? "" : " ") + a;
    // The last node is inclusive: first node 5 with 4 nodes prints 5 to 8.
    std::printf("door: %s (%s), nodes %d to %d, %d minutes, in %s: %s\n", d.name.c_str(), d.title.c_str(),
                d.firstNode, d.firstNode + d.nodes - 1, d.minutes, d.directory.c_str(), command.c_str());
  }
  for (const doord::BoardConfig& b : c.boards) {
    std::string allow;
    for (const doord::Network& n : b.allow) allow += (allow.empty() ? "" : ", ") + n.Text();
    std::printf("board: %s (%s) from %s%s\n", b.tag.empty() ? "without a tag" : ("[" + b.tag + "]").c_str(),
                b.name.c_str(), allow.c_str(), b.password.empty() ? "" : ", with a password");
  }
  std::printf("limits: %d connections, %d from one address, %d new a second, %d s at a prompt\n",
              c.limits.connections, c.limits.perAddress, c.limits.perSecond, c.limits.promptSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = kDefaultConfig;
  bool check = false;
  // Arguments act in order: help and version end the program at once, and a later --config
  // replaces an earlier one. A --config without a file after it falls through to the usage text.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("molvan-doord %s\n", MOLVAN_VERSION);
      return 0;
    }
    if (arg == "--check") {
      check = true;
    } else if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
      path = argv[++i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  doord::Config config;
  std::string error;
  if (!doord::LoadConfig(path, config, error)) return Fail(error);
  // Comes after loading, so a bad configuration fails the check, and before the log and the
  // listeners are opened, so a check can run beside a serving server.
  if (check) {
    Describe(config);
    return 0;
  }

  // A door server holds a descriptor for each caller in a door.
  struct rlimit files{};
  // A process may raise its soft limit up to the hard one without privileges. If that fails, the
  // server runs on with the limit it has.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Writing to a caller who hung up then returns an error instead of killing the server and every
  // other caller's line.
  signal(SIGPIPE, SIG_IGN);

  // The log, the loop and the server are destroyed in reverse order, so the server goes before the
  // two it refers to, and the log goes last and writes what is still gathered.
  doord::Log log;
  if (!log.Open(config.log, error)) return Fail(error);
  boost::asio::io_context io(1);
  log.Defer(io);
  doord::Server server(io, config, log);
  if (!server.Start(error)) {
    // The loop is not running yet, so this line is only gathered; the log's destructor writes it
    // as main returns.
    log.Line("cannot start: " + error);
    return Fail(error);
  }
  log.Line("molvan-doord " + std::string(MOLVAN_VERSION) + " serves " + config.path);
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec) return;
    log.Line(std::string("stopping (") + sigabbrev_np(sig) + "): doors on rlogin and telnet lines go on");
    // The server stops first, while the loop still exists to serve it; io.stop then makes run
    // return without waiting for other handlers.
    server.Stop();
    io.stop();
  });
  boost::asio::signal_set hangup(io, SIGHUP);
  // One async_wait serves one signal, so the handler calls onHangup to wait for the next. It needs
  // a name for that, and it is captured by reference, so it has to outlive the run.
  std::function<void()> onHangup = [&] {
    hangup.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      std::string why;
      // The path is the same, but after a rotation it names a new file. If it cannot be opened,
      // logging goes on into the old one.
      if (!log.Open(config.log, why)) std::fprintf(stderr, "molvan-doord: %s\n", why.c_str());
      onHangup();
    });
  };
  onHangup();
  // The wait for SIGHUP is always renewed, so the loop does not run out of work; it returns after
  // io.stop.
  io.run();
  return 0;
}
