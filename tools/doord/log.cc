/*
 * Stamps lines and writes them to one descriptor, at once or, after Defer, gathered in pending_.
 * The first gathered line posts a Flush to the event loop and later ones go with it. Nothing here
 * locks, so calls belong on the loop's thread, and the Log must outlive posted handlers that run.
 */
#include "tools/doord/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <boost/asio/post.hpp>

namespace doord {

// Writes lines gathered after the loop stopped. Descriptors up to 2 are left open.
Log::~Log() {
  Flush();
  if (fd_ > 2) close(fd_);
}

void Log::Defer(boost::asio::io_context& io) { io_ = &io; }

void Log::Flush() {
  flushPosted_ = false;
  if (pending_.empty()) return;
  std::string bytes;
  bytes.swap(pending_);
  Write(bytes);
}

bool Log::Open(const std::string& path, std::string& error) {
  // Lines gathered so far still go to the old file.
  Flush();
  if (path.empty()) {
    if (fd_ > 2) close(fd_);
    fd_ = 2;
    path_.clear();
    return true;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0640);
  // On failure the old descriptor stays in use.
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
  if (!io_) return Write(line);
  pending_ += line;
  if (!flushPosted_) {
    flushPosted_ = true;
    boost::asio::post(*io_, [this] { Flush(); });
  }
}

void Log::Write(const std::string& bytes) {
  // Whole lines in each write: appended at once, never mixed with another
  // writer's.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk or a closed journal loses the lines, never the server
    done += size_t(n);
  }
}

}  // namespace doord
