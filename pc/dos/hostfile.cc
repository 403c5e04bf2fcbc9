/*
 * Turns a DOS path into an open host descriptor or a DOS error number. OpenHostFile maps the path,
 * checks what stands there before an open that writes, opens it, and checks the descriptor again.
 * The steps below it report failure through errno, which DosErrorFor then translates.
 */
#include "pc/dos/hostfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos/errors.h"
#include "pc/dos/path.h"

namespace pc {

bool HostReadOnly(const struct stat& st, const std::string& hostPath) {
  // The mode bits come first because root passes the access check below even when no write bit is
  // set.
  if ((st.st_mode & 0222) == 0) return true;
  // AT_EACCESS asks for the effective user, the one open goes by. A file that has vanished does
  // not count as read-only.
  return faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT;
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

int OpenForWriting(const std::string& hostPath, int flags) {
  int fd = open(hostPath.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
  if (fd >= 0 || errno != ELOOP) return fd;
  struct stat link;
  // ELOOP can also come from too many links along the path, so the name itself must prove to be a
  // link.
  if (lstat(hostPath.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (!TrustedLink(link)) {
    errno = EACCES;
    return -1;
  }
  fd = open(hostPath.c_str(), flags | O_CLOEXEC, kCreateMode);
  if (fd < 0) return -1;
  // The link that was checked is the one that was followed: one swapped in
  // between has another inode.
  struct stat again;
  if (lstat(hostPath.c_str(), &again) != 0 || again.st_ino != link.st_ino || again.st_dev != link.st_dev) {
    // Closing comes before errno is set, since close may change it.
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error) {
  error = kErrNone;
  if (!HostPath(dosPath, hostPath, &error)) return -1;
  if (hostPath.empty()) {
    error = kErrFileNotFound;
    return -1;
  }
  // O_TRUNC alters the file even when the access mode is read-only.
  bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC);
  struct stat st;
  if (writes && stat(hostPath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && HostReadOnly(st, hostPath))) {
      error = kErrAccessDenied;
      return -1;
    }
  }
  const bool creates = (flags & O_CREAT) != 0;
  int fd = writes || creates ? OpenForWriting(hostPath, flags) : open(hostPath.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    error = DosErrorFor(errno, hostPath);
    return -1;
  }
  // open lets a directory be opened for reading, so that case is caught here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    error = kErrAccessDenied;
    return -1;
  }
  return fd;
}

}  // namespace pc
