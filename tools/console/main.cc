// molvan-console: the sysop's terminal attached to a running node.
//
//   molvan-console <node>          node 1 to 225 of the board in MOLVAN
//   molvan-console <socket path>   a console socket named by the node's
//                                  MOLVAN_CONSOLE=socket:PATH
//
// Ctrl-] detaches and leaves the node running. When the node ends, its
// last picture stays on the terminal and the exit code is the node's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/console/client.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  (void)!write(signalPipe[1], &b, 1);
  errno = saved;
}

void OnCrash(int sig) {
  console::RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) signalPipe[0] = signalPipe[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (signalPipe[1] >= 0)
    for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, OnCrash);
  signal(SIGPIPE, SIG_IGN);
}

void Usage(FILE* to) {
  std::fputs(
      "usage: molvan-console <node> | <socket path>\n"
      "Attaches this terminal to a running node's console: the node's screen is\n"
      "drawn here and every key typed goes to the node, the sysop keys too.\n"
      "A node number finds the socket NODE<n>.SCREEN in the board's home (MOLVAN,\n"
      "with MOLVAN_DRIVE_<letter> for its drive). Ctrl-] detaches and leaves the\n"
      "node running (exit code 0); when the node ends, its exit code is ours.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2) {
    Usage(stderr);
    return console::kClientFailed;
  }
  std::string error;
  const std::string path = console::SocketFor(argv[1], error);
  if (path.empty()) {
    std::fprintf(stderr, "molvan-console: %s\n", error.c_str());
    return console::kClientFailed;
  }
  InstallSignals();
  return console::RunClient(path, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, signalPipe[0]});
}
