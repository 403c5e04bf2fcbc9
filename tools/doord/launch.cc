/*
 * Turns a LaunchRequest into a running door. LaunchDoor prepares the node's files, moves the
 * descriptors out of the way, describes the child's setup as spawn actions and starts the program;
 * each failure on the way leaves through one lambda that cleans up. Launcher runs such requests
 * and other file work from one queue on one thread, guarded by mu_, and hands each start's result
 * back through post_.
 */
#include "tools/doord/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/doord/dropfiles.h"
#include "tools/doord/nodes.h"

namespace doord {

namespace {

constexpr int kAbove = 10;  // the server's descriptors are moved above the door's

// Setting the descriptor to -1 makes a second call harmless, so a number reused in the meantime is
// not closed by mistake.
void CloseIf(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// fd moved to a number at or above kAbove (close-on-exec); -1 on failure.
int Raise(int fd) {
  if (fd >= kAbove) return fd;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, kAbove);
  close(fd);
  return high;
}

std::string Errno(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

Launched LaunchDoor(const LaunchRequest& req) {
  Launched out;
  int sock = req.socket, lock = req.lock, output = -1;
  // Captures by reference, so it closes whatever the descriptors are at the time of the failure,
  // also after Raise has changed them.
  auto fail = [&](std::string why) {
    if (sock >= 0) {
      static const char kSorry[] = "\r\nThe door could not start; the sysop has been told.\r\n";
      (void)!send(sock, kSorry, sizeof kSorry - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    CloseIf(sock);
    CloseIf(lock);
    CloseIf(output);
    out.error = std::move(why);
    return out;
  };
  // This has to come first: WriteNewFile refuses a name that exists, so the last caller's drop
  // files would stop this start.
  EmptyDirectory(req.nodeDir);
  if (!WriteNewFile(req.nodeDir + "/DOOR32.SYS", Door32Sys(req.facts), out.error)) return fail(out.error);
  if (!WriteNewFile(req.nodeDir + "/DOOR.SYS", DoorSys(req.facts, req.now), out.error)) return fail(out.error);
  unlink(req.outputPath.c_str());
  output = open(req.outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  if (output < 0) return fail(Errno(req.outputPath.c_str(), errno));
  // A board hands a door a blocking socket.
  const int flags = fcntl(sock, F_GETFL);
  // The flag belongs to the open socket and not to the descriptor number, so clearing it here also
  // holds for the door's copy.
  if (flags < 0 || fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Errno("the caller's socket", errno));
  // Without this, the copies below could overwrite each other: with the lock at 3 and the socket
  // at 5, copying 5 to 3 would lose the lock before it got to 4.
  sock = Raise(sock);
  lock = Raise(lock);
  output = Raise(output);
  if (sock < 0 || lock < 0 || output < 0) return fail(Errno("descriptors", errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_adddup2(&actions, output, 2);
  posix_spawn_file_actions_adddup2(&actions, sock, kDoorSocketFd);
  posix_spawn_file_actions_adddup2(&actions, lock, kDoorLockFd);
  // The actions run in the order they are added, so this must follow the copies, whose sources are
  // at 10 or above.
  posix_spawn_file_actions_addclosefrom_np(&actions, kDoorLockFd + 1);
  posix_spawn_file_actions_addchdir_np(&actions, req.cwd.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals carry over into a new program, so both are reset here.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv, envp;
  for (const std::string& a : req.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Without a list the door gets an empty environment, not the server's.
  if (req.env)
    for (const std::string& e : *req.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return fail(Errno(req.argv[0].c_str(), err));
  // The door has its own copies now; a socket left open here would keep the caller connected after
  // the door had ended.
  CloseIf(sock);
  CloseIf(lock);
  CloseIf(output);
  out.pid = pid;
  // The door is not reaped before the server has seen it end, so its pid
  // cannot have gone to another process yet.
  out.pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  // The door is running all the same and pid is set, so an error text alone does not mean that the
  // start failed.
  if (out.pidfd < 0) out.error = Errno("pidfd_open", errno);
  return out;
}

// The thread is the last member declared, so the mutex, the queue and the flag exist before Run
// uses them.
Launcher::Launcher(Post post) : post_(std::move(post)), thread_([this] { Run(); }) {}

Launcher::~Launcher() { Stop(); }

void Launcher::Submit(LaunchRequest req, std::function<void(Launched)> done) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(Job{std::move(req), std::move(done), nullptr});
  cv_.notify_one();
}

void Launcher::Queue(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_.push_back(Job{LaunchRequest{}, nullptr, std::move(work)});
  cv_.notify_one();
}

void Launcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    cv_.notify_one();
  }
  // Joining happens after mu_ is released, because Run needs it to finish; a second Stop, as from
  // the destructor, finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void Launcher::Run() {
  // What the server may have been given to listen with (a low port) is not
  // the doors': the doors are started from this thread, without it.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping, so work queued before Stop is still done.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (job.work) {
      job.work();
      continue;
    }
    // The job runs with mu_ released, so Submit and Queue do not wait for a program to start.
    auto result = std::make_shared<Launched>(LaunchDoor(job.req));
    auto done = std::move(job.done);
    post_([result, done] { done(*result); });
  }
}

}  // namespace doord
