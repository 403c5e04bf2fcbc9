// A small file read whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/hostfile.h"

namespace pc {

int FileReadAll(std::string_view path, std::string& bytes, size_t limit) {
  bytes.clear();
  std::string host;
  int error = kErrNone;
  // A pipe or a device at the name is refused, never waited for.
  const int fd = OpenHostFile(path, O_RDONLY, host, error);
  if (fd < 0) return error;
  char block[4096];
  while (bytes.size() <= limit) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = DosErrorFromErrno(errno);
      break;
    }
    if (n == 0) break;
    bytes.append(block, size_t(n));
  }
  close(fd);
  if (bytes.size() > limit + 1) bytes.resize(limit + 1);
  return error;
}

}  // namespace pc
