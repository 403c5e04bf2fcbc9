// molvan-wall: every running node of the board in the sysop's browser.
//
//   MOLVAN=C:\BBS MOLVAN_DRIVE_C=/srv/board molvan-wall [--listen HOST:PORT] [--watch-only]
//   MOLVAN=C:\BBS MOLVAN_DRIVE_C=/srv/board molvan-wall --link [--watch]
//
// Serves on 127.0.0.1:8023 unless told otherwise and prints a one-time
// link to open; --link asks the running wall of the board for another
// (through MOLWALL.SOCKET in the board's home).
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos/path.h"
#include "pc/dos/system.h"
#include "tools/wall/board.h"
#include "tools/wall/control.h"
#include "tools/wall/server.h"

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: molvan-wall [--listen HOST:PORT] [--watch-only]\n"
      "       molvan-wall --link [--watch]\n"
      "Shows every running node of the board in MOLVAN (with MOLVAN_DRIVE_<letter>\n"
      "for its drive) in a web browser, live, through the nodes' console sockets.\n"
      "  --listen HOST:PORT  where to serve (default 127.0.0.1:8023; keep it on\n"
      "                      loopback and reach it through an SSH tunnel)\n"
      "  --watch-only        the wall sends no keys: every link it gives watches\n"
      "  --link              asks the board's running wall for a new link\n"
      "  --watch             with --link: a link that shows the nodes and never\n"
      "                      takes a keyboard\n"
      "A link is good for one page, for five minutes; the page's session ends when\n"
      "the wall does.\n",
      to);
}

// Returns the exit status, so main can write "return Fail(...)". A wrong command line gives 2
// instead.
int Fail(const std::string& why) {
  std::fprintf(stderr, "molvan-wall: %s\n", why.c_str());
  return 1;
}

// The host path of a file in the board's home; false when its drive is not mapped.
bool HomeFile(const std::string& home, const char* name, std::string& host) {
  std::string dos = home;
  while (!dos.empty() && (dos.back() == '\\' || dos.back() == '/')) dos.pop_back();
  return pc::HostPath(dos + "\\" + name, host);
}

void PrintLink(const std::string& link, wall::Access access) {
  std::printf("Open %s\n", link.c_str());
  std::printf("(good for one page, for five minutes%s)\n",
              access == wall::Access::kWatch ? "; it watches and never takes a keyboard" : "");
  std::fflush(stdout);
}

// Only what a link of ours is made of reaches the terminal.
bool PlainLink(const std::string& link) {
  // The text came over the control socket from another process. Control characters, spaces and
  // bytes outside ASCII are refused; where char is signed such bytes are negative and fail the
  // first comparison, otherwise the second.
  if (link.compare(0, 7, "http://") != 0) return false;
  for (char c : link)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  wall::ServerOptions options;
  bool askLink = false, watchLink = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--watch-only") {
      options.watchOnly = true;
    } else if (arg == "--link") {
      askLink = true;
    } else if (arg == "--watch") {
      watchLink = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      // The value is consumed here by ++i. A --listen that is the last argument has no value and
      // falls through to the usage text and exit status 2.
      if (!wall::ParseListen(argv[++i], options.host, options.port))
        return Fail(std::string("--listen wants HOST:PORT with a numeric host or localhost, not ") + argv[i]);
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (watchLink && !askLink) {
    Usage(stderr);
    return 2;
  }
  const std::string home = pc::GetEnv("MOLVAN");
  if (home.empty()) return Fail("set MOLVAN to the board's home (and MOLVAN_DRIVE_<letter> for its drive)");
  std::string controlPath;
  if (!HomeFile(home, wall::kControlSocketName, controlPath))
    return Fail("the board's home " + home + " is on no mapped drive (MOLVAN_DRIVE_<letter>)");
  std::string error;

  // Asking needs no board or server of its own: it talks to the running wall, prints the answer
  // and ends. The access printed is the one given, which a watch-only wall lowers from the one
  // asked.
  if (askLink) {
    std::string link;
    wall::Access given;
    if (!wall::AskForLink(controlPath, watchLink ? wall::Access::kWatch : wall::Access::kFull, link, given, error))
      return Fail(error);
    if (!PlainLink(link)) return Fail("the wall gave no link");
    PrintLink(link, given);
    return 0;
  }

  // Writing to a socket whose other end has closed would otherwise kill the process; ignored, the
  // write returns an error that its handler deals with.
  signal(SIGPIPE, SIG_IGN);
  // One thread runs this context. It is declared before the board and the servers that use it, so
  // it is destroyed after them.
  boost::asio::io_context io(1);
  wall::Board board(io, home);
  wall::Server server(io, board, options);
  wall::ControlServer control(io, [&server](wall::Access asked, wall::Access& given) {
    return server.NewLink(asked, given);
  });
  // Handlers queued on io run only in io.run() below, by which time server.Start has set the port
  // that links contain.
  if (!control.Start(controlPath, error)) return Fail(error);
  if (!server.Start(error)) return Fail(error);
  // Comes after server.Start, which sets the board's onChange; a change before that would reach no
  // page.
  board.Start();
  boost::asio::signal_set stop(io, SIGINT, SIGTERM, SIGHUP);
  // This runs as an ordinary handler on the io thread, not in signal context, so it may call the
  // Stop methods directly.
  stop.async_wait([&](const boost::system::error_code&, int) {
    control.Stop();
    server.Stop();
    board.Stop();
    io.stop();  // browsers' idle connections need no goodbye
  });
  if (options.host != "127.0.0.1" && options.host != "::1")
    std::fprintf(stderr,
                 "molvan-wall: listening on %s: whoever reaches it needs only a link (plain HTTP); an SSH "
                 "tunnel to 127.0.0.1 is safer\n",
                 options.host.c_str());
  wall::Access given;
  // Full access is asked for even on a watch-only wall: NewLink lowers it and reports so in given,
  // from which PrintLink words its note.
  const std::string link = server.NewLink(wall::Access::kFull, given);
  if (link.empty()) return Fail("no random bytes for a link");
  std::printf("molvan-wall: the board in %s%s\n", home.c_str(), options.watchOnly ? ", watch-only" : "");
  PrintLink(link, given);
  std::printf("molvan-wall --link prints another%s\n", options.watchOnly ? "" : " (--link --watch one that only watches)");
  // io.run() blocks until the wall stops, and a stdout that is a pipe or file would hold these
  // lines back until then.
  std::fflush(stdout);
  io.run();
  return 0;
}
