#include "tools/doord/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace doord {

Log::~Log() {
  if (fd_ > 2) close(fd_);
}

bool Log::Open(const std::string& path, std::string& error) {
  if (path.empty()) {
    if (fd_ > 2) close(fd_);
    fd_ = 2;
    path_.clear();
    return true;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
  if (fd < 0) {
    error = "cannot open the log " + path + ": " + std::strerror(errno);
    return false;
  }
  if (fd_ > 2) close(fd_);
  fd_ = fd;
  path_ = path;
  return true;
}

void Log::Line(const std::string& text) {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm{};
  localtime_r(&now.tv_sec, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
  std::string line = stamp;
  line += text;
  line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk or a closed journal loses the line, never the server
    done += size_t(n);
  }
}

}  // namespace doord
