// Whole-file replacement through a hidden file and rename(2), which puts
// the new file in the old one's place in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/files.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/path.h"
#include "pc/dos/temporaries.h"

namespace pc {
namespace {

// A temporary beside the file called name, in its directory dir
// (temporaries.h). Made with O_EXCL and O_NOFOLLOW, so that whatever is
// found at the name is never written.
int CreateTemporaryBeside(const HeldDirectory& dir, const std::string& name, std::string& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = TemporaryName(name);
    if (temp.empty()) return -1;
    const int fd = openat(dir.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
    if (fd >= 0) NoteTemporary(dir.path() + "/" + temp);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t w = write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return DosErrorFromErrno(errno);
    if (w == 0) return kErrDiskFull;
    bytes.remove_prefix(size_t(w));
  }
  return kErrNone;
}

// The new file takes the old one's permissions, owner and group, so that
// a board running as another user keeps its access. Changing the owner
// needs privilege; without it the group alone is tried, and what cannot be
// kept is left at the creator's.
void KeepAttributes(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    int ignored = fchown(fd, uid_t(-1), old.st_gid);
    (void)ignored;
  }
  fchmod(fd, old.st_mode & 0777);
}

void SyncDirectory(const HeldDirectory& dir) {
  const int dfd = openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);
  close(dfd);
}

}  // namespace

int FileReplace(std::string_view path, std::string_view bytes) {
  if (int e = FileOpFault("create", path, kFaultOpen)) return e;
  std::string host;
  int error;
  if (!HostPath(path, host, &error)) return error;
  if (host.empty()) return kErrFileNotFound;
  // The name to replace: the file itself, or the target of the links that
  // the kit may follow (TrustedLink, every one on the way); a planted link
  // is access denied. Everything after is done in the directory found.
  HeldDirectory dir;
  std::string name;
  if (const int err = ResolveForWriting(host, dir, name)) return DosErrorFor(err, host);
  struct stat old;
  const bool existed = fstatat(dir.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && (!S_ISREG(old.st_mode) || HostReadOnlyAt(old, dir.fd(), name))) return kErrAccessDenied;
  RemoveLeftTemporariesIn(dir.path(), name);
  std::string temp;
  const int fd = CreateTemporaryBeside(dir, name, temp);
  if (fd < 0) return DosErrorFor(errno, host);
  if (existed) KeepAttributes(fd, old);
  error = FileOpFault("write", path, kFaultWrite);
  if (error == kErrNone) error = WriteAll(fd, bytes);
  // On the disk before it takes the old file's place: a crash leaves the
  // old record or the new one, never an empty file.
  if (error == kErrNone && fsync(fd) != 0 && errno != EINVAL) error = DosErrorFromErrno(errno);
  if (error == kErrNone) error = FileOpFault("close", path, kFaultWrite);
  if (close(fd) != 0 && errno != EINTR && error == kErrNone) error = DosErrorFromErrno(errno);
  if (error == kErrNone && renameat(dir.fd(), temp.c_str(), dir.fd(), name.c_str()) != 0)
    error = DosErrorFor(errno, host);
  if (error != kErrNone) unlinkat(dir.fd(), temp.c_str(), 0);
  ForgetTemporary();
  if (error != kErrNone) return error;
  SyncDirectory(dir);
  return kErrNone;
}

void RemoveLeftTemporaries(std::string_view path) {
  std::string host;
  HeldDirectory dir;
  std::string name;
  if (!HostPath(path, host) || host.empty() || ResolveForWriting(host, dir, name) != 0) return;
  RemoveLeftTemporariesIn(dir.path(), name);
}

}  // namespace pc
