// The console socket's protocol, both sides: what a client may send to a
// node's console server, and what a server (a node, or anyone who serves a
// socket) may send to molvan-console.
//
// Input: a flags byte, then the stream. Bit 0 clear: the stream goes from a
// client to the node's real server (bit 1: a hello record first), which is
// polled as the node polls it. Bit 0 set: the stream goes from a server to
// the real client (RunClient; bit 1: the greeting first), which draws on a
// terminal that is a file here.
//
// Checked, server side: what the server sends is its greeting and then
// whole records of the types it sends, every screen of which is a screen
// that applies to the client's copy; once the client has gone the server
// serves nobody and goes on. Client side: nothing the server sends reaches
// the terminal as it is: the terminal gets no control character but ESC,
// BEL, CR and LF, and every ESC begins a control sequence (ESC "["), never
// a string (title, clipboard) or anything else; a screen that is not one
// leaves the client's copy as it was.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "fuzz/support.h"
#include "pc/front/attach.h"
#include "pc/front/screenmodel.h"
#include "pc/front/server.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"
#include "tools/console/client.h"

namespace {

using fuzz::Check;

std::string ReadAll(const std::string& path) {
  std::string s;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

int Dial(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int Listen(const std::string& path) {
  unlink(path.c_str());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Takes what the server has sent, without waiting.
void Drain(int fd, std::string& got) {
  char buf[16384];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return;
    got.append(buf, size_t(n));
  }
}

void ServerSide(std::string_view stream, bool hello) {
  static const std::string path = fuzz::ScratchFile("node.screen");
  if (!pc::AttachServerRunning()) {
    std::string error;
    Check(pc::AttachServerStart(path, error), "the server starts");
  }
  pc::KeyboardClear();
  const int fd = Dial(path);
  Check(fd >= 0, "the server answers");
  std::string wire;
  if (hello) pc::AppendRecord(wire, pc::kRecordHello, pc::SizePayload(25, 80, "xterm"));
  wire.append(stream);
  std::string got;
  // In slices, as a client's writes arrive, the server polled between them.
  for (size_t at = 0; at < wire.size();) {
    const ssize_t n = send(fd, wire.data() + at, std::min<size_t>(wire.size() - at, 4096), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    at += size_t(n);
    pc::AttachServerPoll(false);
    Drain(fd, got);
  }
  pc::WriteText("a change");
  pc::AttachServerPoll(true);
  Drain(fd, got);
  shutdown(fd, SHUT_WR);
  for (int i = 0; i < 4; ++i) {
    pc::AttachServerPoll(true);
    Drain(fd, got);
  }
  close(fd);
  pc::AttachServerPoll(false);
  Check(pc::AttachServerClients() == 0, "a client that went is served no more");
  Check(pc::AttachServerRunning(), "the server goes on");

  Check(got.rfind(pc::kAttachGreeting, 0) == 0, "the greeting comes first");
  got.erase(0, sizeof pc::kAttachGreeting - 1);
  auto model = std::make_unique<pc::ScreenModel>();
  char type;
  std::string payload;
  while (pc::TakeRecord(got, pc::kMaxServerRecord, type, payload) == pc::TakeResult::kTaken) {
    Check(type == pc::kRecordScreen || type == pc::kRecordDetached, "the server sends only its own records");
    if (type == pc::kRecordScreen) Check(pc::ApplyScreenPayload(payload, *model), "every screen applies");
  }
  Check(got.empty(), "the server sends whole records");
}

void ClientSide(std::string_view stream, bool greet) {
  static const std::string path = fuzz::ScratchFile("fake.screen");
  static const std::string outPath = fuzz::ScratchFile("terminal.out");
  static const std::string errPath = fuzz::ScratchFile("terminal.err");
  const int listener = Listen(path);
  Check(listener >= 0, "the fake server listens");
  int keys[2];
  Check(pipe2(keys, O_CLOEXEC) == 0, "a pipe for keys");
  close(keys[1]);  // no keys: the client watches
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::thread client([&] { console::RunClient(path, {keys[0], out, err, -1}); });
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer >= 0) {
    std::string wire = greet ? pc::kAttachGreeting : "";
    wire.append(stream);
    size_t at = 0;
    while (at < wire.size()) {
      pollfd p{peer, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = send(peer, wire.data() + at, wire.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(peer);
  }
  client.join();
  close(listener);
  close(keys[0]);
  close(out);
  close(err);
  for (const std::string* p : {&outPath, &errPath}) {
    const std::string shown = ReadAll(*p);
    for (size_t i = 0; i < shown.size(); ++i) {
      const uint8_t b = uint8_t(shown[i]);
      if (b == 0x1B) {
        Check(i + 1 < shown.size() && shown[i + 1] == '[', "every ESC begins a control sequence");
      } else {
        Check(b >= 0x20 || b == '\a' || b == '\r' || b == '\n', "no other control character");
        Check(b != 0x7F, "no DEL");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const std::string_view stream = in.Rest();
  if (!pc::AttachServerRunning()) {
    pc::ConsoleReset(25);
    pc::WriteText("MOLVAN \x1b]0;title\x07 \xFE");
  }
  if (flags & 1) {
    ClientSide(stream, flags & 2);
  } else {
    ServerSide(stream, flags & 2);
  }
  // A model that a screen which is not one leaves as it was.
  auto model = std::make_unique<pc::ScreenModel>();
  model->rows = 25;
  auto before = std::make_unique<pc::ScreenModel>(*model);
  if (!pc::ApplyScreenPayload(stream, *model))
    Check(std::memcmp(model.get(), before.get(), sizeof *model) == 0, "a refused screen changes nothing");
  return 0;
}
