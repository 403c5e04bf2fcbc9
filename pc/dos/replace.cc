// Whole-file replacement through a hidden file and rename(2), which puts
// the new file in the old one's place in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "pc/dos/errors.h"
#include "pc/dos/fault.h"
#include "pc/dos/files.h"
#include "pc/dos/hostfile.h"
#include "pc/dos/path.h"
#include "pc/dos/temporaries.h"

namespace pc {
namespace {

std::string DirectoryOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host.substr(0, slash);
}

std::string NameOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// A temporary beside the file (temporaries.h). Made with O_EXCL and
// O_NOFOLLOW, so that whatever is found at the name is never written.
int CreateTemporaryBeside(const std::string& host, std::string& temp) {
  const size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = TemporaryName(NameOf(host));
    if (name.empty()) return -1;
    temp = dir + name;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
    if (fd >= 0) NoteTemporary(temp);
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

// The name to replace: the file itself, or the target of a symlink that
// the kit may follow (TrustedLink); a planted link is access denied.
int ResolveTarget(std::string& host) {
  struct stat link;
  if (lstat(host.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return kErrNone;
  if (!TrustedLink(link)) return kErrAccessDenied;
  char* real = realpath(host.c_str(), nullptr);
  if (real == nullptr) {
    // A trusted link to a file not made yet: its target, as written.
    char target[PATH_MAX];
    const ssize_t n = readlink(host.c_str(), target, sizeof target - 1);
    if (n <= 0) return DosErrorFor(errno, host);
    target[n] = 0;
    host = target[0] == '/' ? std::string(target) : DirectoryOf(host) + "/" + target;
    return kErrNone;
  }
  host = real;
  free(real);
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

void SyncDirectory(const std::string& host) {
  const int dfd = open(DirectoryOf(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  if (int e = ResolveTarget(host)) return e;
  struct stat old;
  const bool existed = lstat(host.c_str(), &old) == 0;
  if (existed && (!S_ISREG(old.st_mode) || HostReadOnly(old, host))) return kErrAccessDenied;
  RemoveLeftTemporariesIn(DirectoryOf(host), NameOf(host));
  std::string temp;
  const int fd = CreateTemporaryBeside(host, temp);
  if (fd < 0) return DosErrorFor(errno, host);
  if (existed) KeepAttributes(fd, old);
  error = FileOpFault("write", path, kFaultWrite);
  if (error == kErrNone) error = WriteAll(fd, bytes);
  // On the disk before it takes the old file's place: a crash leaves the
  // old record or the new one, never an empty file.
  if (error == kErrNone && fsync(fd) != 0 && errno != EINVAL) error = DosErrorFromErrno(errno);
  if (error == kErrNone) error = FileOpFault("close", path, kFaultWrite);
  if (close(fd) != 0 && errno != EINTR && error == kErrNone) error = DosErrorFromErrno(errno);
  if (error == kErrNone && rename(temp.c_str(), host.c_str()) != 0) error = DosErrorFor(errno, host);
  if (error != kErrNone) unlink(temp.c_str());
  ForgetTemporary();
  if (error != kErrNone) return error;
  SyncDirectory(host);
  return kErrNone;
}

void RemoveLeftTemporaries(std::string_view path) {
  std::string host;
  if (!HostPath(path, host) || host.empty() || ResolveTarget(host) != kErrNone) return;
  RemoveLeftTemporariesIn(DirectoryOf(host), NameOf(host));
}

}  // namespace pc
