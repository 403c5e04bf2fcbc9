#include "pc/dos/hostfile.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/path.h"

namespace pc {

namespace {

// As the host's own limit on the links of one path.
constexpr int kMaxLinks = 40;

// The names of a path, last first (taken from the back).
void PushNames(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i && path.substr(i, j - i) != ".") names.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) pending.push_back(std::move(*it));
}

int OpenRoot(bool absolute) { return open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The path of a directory one name below (or, for "..", above) dir's, when
// every name in dir's is a directory and none a link.
std::string Below(const std::string& dir, const std::string& part) {
  if (part != "..") return dir == "/" ? "/" + part : dir + "/" + part;
  if (dir == "/") return dir;
  const size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last == "." || last == "..") return dir + "/..";
  return slash == 0 ? "/" : dir.substr(0, slash);
}

}  // namespace

HeldDirectory::~HeldDirectory() { Reset(-1, {}); }

void HeldDirectory::Reset(int fd, std::string path) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  path_ = std::move(path);
}

bool HostReadOnly(const struct stat& st, const std::string& hostPath) {
  // The mode bits come first because root passes the access check below even when no write bit is
  // set.
  if ((st.st_mode & 0222) == 0) return true;
  // AT_EACCESS asks for the effective user, the one open goes by. A file that has vanished does
  // not count as read-only.
  return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

bool HostReadOnlyAt(const struct stat& st, int dirFd, const std::string& name) {
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

int DosErrorFor(int err, const std::string& hostPath) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  size_t slash = hostPath.rfind('/');
  // With no directory part, or with the root as parent, there is no directory that could be
  // missing.
  if (slash == std::string::npos || slash == 0) return kErrFileNotFound;
  struct stat st;
  std::string dir = hostPath.substr(0, slash);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
  return kErrFileNotFound;
}

bool TrustedLink(const struct stat& link) { return link.st_uid == 0 || link.st_uid == geteuid(); }

int ResolveForWriting(const std::string& hostPath, HeldDirectory& dir, std::string& name) {
  std::vector<std::string> pending;
  PushNames(hostPath, pending);
  const bool absolute = !hostPath.empty() && hostPath[0] == '/';
  dir.Reset(OpenRoot(absolute), absolute ? "/" : ".");
  if (dir.fd() < 0) return errno;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    const bool last = pending.empty();
    const int fd = openat(dir.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && last && part != "..") {
        name = std::move(part);  // to be made
        return 0;
      }
      return errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      const int err = errno;
      close(fd);
      return err;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!TrustedLink(st) || ++links > kMaxLinks) {
        close(fd);
        return TrustedLink(st) ? ELOOP : EACCES;
      }
      char target[PATH_MAX];
      const ssize_t n = readlinkat(fd, "", target, sizeof target - 1);
      const int err = errno;
      close(fd);
      if (n <= 0) return n == 0 ? ENOENT : err;
      // The link's own names stand where it stood; an absolute one starts
      // again at the root.
      PushNames(std::string_view(target, size_t(n)), pending);
      if (target[0] == '/') {
        dir.Reset(OpenRoot(true), "/");
        if (dir.fd() < 0) return errno;
      }
      continue;
    }
    if (last) {
      close(fd);
      if (S_ISDIR(st.st_mode)) return EISDIR;
      name = std::move(part);
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      return ENOTDIR;
    }
    dir.Reset(fd, Below(dir.path(), part));
  }
  return EISDIR;  // "/", ".", or a path that ends in a directory's name
}

int OpenForWriting(const std::string& hostPath, int flags) {
  HeldDirectory dir;
  std::string name;
  if (const int err = ResolveForWriting(hostPath, dir, name)) {
    errno = err;
    return -1;
  }
  // What DOS refuses and the host might allow is refused before the open,
  // which could otherwise empty a read-only file (root may write it).
  struct stat st;
  if (fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(st.st_mode) || HostReadOnlyAt(st, dir.fd(), name))) {
    errno = EACCES;
    return -1;
  }
  const int fd = openat(dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kCreateMode);
  // A link or a FIFO put at the name since it was looked at.
  if (fd < 0 && (errno == ELOOP || errno == ENXIO)) errno = EACCES;
  return fd;
}

int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error) {
  error = kErrNone;
  if (!HostPath(dosPath, hostPath, &error)) return -1;
  if (hostPath.empty()) {
    error = kErrFileNotFound;
    return -1;
  }
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT));
  const int fd = writes ? OpenForWriting(hostPath, flags) : open(hostPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? kErrAccessDenied : DosErrorFor(errno, hostPath);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = kErrAccessDenied;
    return -1;
  }
  // A regular file never waits anyway; the flag goes for what reads and
  // writes it after.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace pc
