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

namespace pc {
namespace {

// ".NAME.<pid>.new" beside the file: hidden to directory searches, and
// one process's own.
std::string TemporaryBeside(const std::string& host) {
  const size_t slash = host.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(getpid()) + ".new";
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

}  // namespace

int FileReplace(std::string_view path, std::string_view bytes) {
  if (int e = FileOpFault("create", path, kFaultOpen)) return e;
  std::string host;
  int error;
  if (!HostPath(path, host, &error)) return error;
  if (host.empty()) return kErrFileNotFound;
  struct stat st;
  if (stat(host.c_str(), &st) == 0 &&
      (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && HostReadOnly(st, host))))
    return kErrAccessDenied;
  const std::string temp = TemporaryBeside(host);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFor(errno, host);
  error = FileOpFault("write", path, kFaultWrite);
  if (error == kErrNone) error = WriteAll(fd, bytes);
  if (error == kErrNone) error = FileOpFault("close", path, kFaultWrite);
  if (close(fd) != 0 && errno != EINTR && error == kErrNone) error = DosErrorFromErrno(errno);
  if (error == kErrNone && rename(temp.c_str(), host.c_str()) != 0) error = DosErrorFor(errno, host);
  if (error != kErrNone) unlink(temp.c_str());
  return error;
}

}  // namespace pc
