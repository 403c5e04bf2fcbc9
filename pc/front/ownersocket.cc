#include "pc/front/ownersocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// True when something accepts connections on path (or would, but for its
// full queue).
bool SomeoneListens(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(fd);
  return up;
}

}  // namespace

int ListenOwnerOnly(const std::string& path, int backlog, OwnerSocket& out, std::string& error) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) {
    error = "the socket path is empty or too long: " + path;
    return ENAMETOOLONG;
  }
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
      error = path + " is in the way (not a socket of this user)";
      return EEXIST;
    }
    if (SomeoneListens(addr)) {
      error = path + " is served by another program";
      return EADDRINUSE;
    }
    unlink(path.c_str());  // ours, and nobody answers there: stale
  }
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    error = std::string("socket: ") + std::strerror(err);
    return err;
  }
  // Owner only from the start: the file is made under a umask that lets
  // nobody else in, and checked again before anyone can connect.
  fchmod(fd, 0600);
  const mode_t mask = umask(0177);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int bindErrno = errno;
  umask(mask);
  if (bound != 0) {
    error = "bind " + path + ": " + std::strerror(bindErrno);
    close(fd);
    return bindErrno;
  }
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || listen(fd, backlog) != 0) {
    const int err = errno;
    error = "listen " + path + ": " + std::strerror(err);
    unlink(path.c_str());
    close(fd);
    return err;
  }
  out.fd = fd;
  out.path = path;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  return 0;
}

void RemoveOwnerSocket(const OwnerSocket& s) {
  struct stat st{};
  if (!s.path.empty() && lstat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
    unlink(s.path.c_str());
}

}  // namespace pc
