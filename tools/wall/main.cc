// molvan-wall: every running node of the board in the sysop's browser.
//
//   MOLVAN=C:\BBS MOLVAN_DRIVE_C=/srv/board molvan-wall [--listen HOST:PORT] [--watch-only]
//
// Serves on 127.0.0.1:8023 unless told otherwise and prints the address to
// open, with the wall's token (kept in MOLWALL.KEY in the board's home).
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos/path.h"
#include "pc/dos/system.h"
#include "tools/wall/board.h"
#include "tools/wall/server.h"
#include "tools/wall/token.h"

namespace {

// Reads the options, finds the board's home and the token, then runs the web server and the node
// watcher on one io_context until a signal arrives. Setup goes in order, and the first step that
// fails ends the program with a message. The exit code is 2 for wrong usage, 1 for failed setup,
// and 0 after the help text or a stop by signal.
void Usage(FILE* to) {
  std::fputs(
      "usage: molvan-wall [--listen HOST:PORT] [--watch-only]\n"
      "Shows every running node of the board in MOLVAN (with MOLVAN_DRIVE_<letter>\n"
      "for its drive) in a web browser, live, through the nodes' console sockets.\n"
      "  --listen HOST:PORT  where to serve (default 127.0.0.1:8023; keep it on\n"
      "                      loopback and reach it through an SSH tunnel)\n"
      "  --watch-only        the page shows the nodes and sends no keys\n"
      "Open the address it prints: it carries the wall's token, kept in MOLWALL.KEY\n"
      "in the board's home (remove that file for a new token).\n",
      to);
}

// Returns the exit code, so main can report and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "molvan-wall: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  wall::ServerOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--watch-only") {
      options.watchOnly = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      // The value is consumed by ++i, so argv[i] in the message below is the value itself. With
      // --listen as the last argument there is no value, and the usage text is printed instead.
      if (!wall::ParseListen(argv[++i], options.host, options.port))
        return Fail(std::string("--listen wants HOST:PORT with a numeric host or localhost, not ") + argv[i]);
    } else {
      Usage(stderr);
      return 2;
    }
  }
  const std::string home = pc::GetEnv("MOLVAN");
  if (home.empty()) return Fail("set MOLVAN to the board's home (and MOLVAN_DRIVE_<letter> for its drive)");
  std::string tokenPath;
  std::string dosTokenPath = home;
  while (!dosTokenPath.empty() && (dosTokenPath.back() == '\\' || dosTokenPath.back() == '/')) dosTokenPath.pop_back();
  if (!pc::HostPath(dosTokenPath + "\\" + wall::kTokenFileName, tokenPath))
    return Fail("the board's home " + home + " is on no mapped drive (MOLVAN_DRIVE_<letter>)");
  std::string error;
  // The token has to be in options before the server is made from them.
  if (!wall::LoadOrMakeToken(tokenPath, options.token, error)) return Fail(error);

  // By default, writing to a connection the other side has closed would kill the process; ignored,
  // it comes back as a write error.
  signal(SIGPIPE, SIG_IGN);
  boost::asio::io_context io(1);
  // Declared before the server, which refers to it, and so destroyed after it.
  wall::Board board(io, home);
  wall::Server server(io, board, options);
  // Started ahead of the board, so a server that cannot start ends the program before any node is
  // attached to.
  if (!server.Start(error)) return Fail(error);
  board.Start();
  boost::asio::signal_set stop(io, SIGINT, SIGTERM, SIGHUP);
  // Runs as an ordinary handler inside io.run, not in signal context, so it may close sockets and
  // cancel timers. Its references to main's locals hold because main is still in io.run at that
  // point.
  stop.async_wait([&](const boost::system::error_code&, int) {
    server.Stop();
    board.Stop();
    io.stop();  // browsers' idle connections need no goodbye
  });
  if (options.host != "127.0.0.1" && options.host != "::1")
    std::fprintf(stderr,
                 "molvan-wall: listening on %s: whoever reaches it needs only the token (plain HTTP); an SSH "
                 "tunnel to 127.0.0.1 is safer\n",
                 options.host.c_str());
  std::printf("molvan-wall: the board in %s%s\nOpen %s\n", home.c_str(),
              options.watchOnly ? ", watch-only" : "", server.Link().c_str());
  // Output to a pipe or file is buffered, and io.run does not return until the wall stops; without
  // the flush the address would not be seen until then.
  std::fflush(stdout);
  io.run();
  return 0;
}
