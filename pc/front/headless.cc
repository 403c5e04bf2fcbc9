// The headless front end.
#include "pc/front/headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "pc/video/cp437.h"
#include "pc/video/console.h"

namespace pc {

namespace {

void EchoToStderr(std::string_view line) {
  std::string utf8;
  Cp437ToUtf8(line, utf8);
  utf8 += '\n';
  const char* p = utf8.data();
  size_t n = utf8.size();
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    // An error drops the rest of the line, as the message lines are not worth stopping the node
    // for.
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

}  // namespace

bool HeadlessEchoes(bool portOnStdio, int outFd, int errFd) {
  if (!portOnStdio) return true;
  struct stat out {}, err {};
  // When either file can't be examined there is no echo, lest messages land in the caller's line.
  if (fstat(outFd, &out) != 0 || fstat(errFd, &err) != 0) return false;
  // Inode numbers are unique only within a device, so both must match.
  return !(out.st_dev == err.st_dev && out.st_ino == err.st_ino);
}

void HeadlessStart(bool echo) { SetLocalMessageHook(echo ? EchoToStderr : nullptr); }

}  // namespace pc
