#include "pc/dos/hostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos/errors.h"
#include "pc/dos/path.h"

namespace pc {

bool HostReadOnly(const struct stat& st, const std::string& hostPath) {
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

int DosErrorFor(int err, const std::string& hostPath) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash == 0) return kErrFileNotFound;
  struct stat st;
  std::string dir = hostPath.substr(0, slash);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
  return kErrFileNotFound;
}

int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error) {
  error = kErrNone;
  if (!HostPath(dosPath, hostPath, &error)) return -1;
  if (hostPath.empty()) {
    error = kErrFileNotFound;
    return -1;
  }
  bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
  struct stat st;
  if (writes && stat(hostPath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && HostReadOnly(st, hostPath))) {
      error = kErrAccessDenied;
      return -1;
    }
  }
  int fd = open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = DosErrorFor(errno, hostPath);
    return -1;
  }
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    error = kErrAccessDenied;
    return -1;
  }
  return fd;
}

}  // namespace pc
