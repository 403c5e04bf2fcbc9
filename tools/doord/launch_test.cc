/*
 * Starts real door processes through LaunchDoor and Launcher and talks to them over one end of a
 * socketpair, as a caller would. Door owns the scratch directory and the caller's end. Its Request
 * makes the socket, the node directory and the held lock, so it has to run before `caller` or
 * LockHeld is used. The tests then read the door's text, send it single keys, and look at its
 * process, files and lock.
 */
#include "tools/doord/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/support/testing.h"

namespace doord {
namespace {

// Returns all that came, with or without `text`: a timeout, hang-up or error just ends the loop,
// so the caller must search the result. The timeout holds for each wait, not for the whole call.
std::string ReadUntil(int fd, const std::string& text, int timeoutMs = 10000) {
  std::string got;
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

struct Door {
  testing_support::ScratchDir dir;
  int caller = -1;  // the test's end of the line
  std::string lockPath;

  LaunchRequest Request() {
    int pair[2];
    // Close-on-exec keeps the test's end out of the launched door.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    caller = pair[0];
    mkdir(dir.file("node").c_str(), 0700);
    lockPath = dir.file("node.lock");
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // An flock belongs to the open file description, so copies of this descriptor share the lock,
    // and it ends when the last copy closes.
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    LaunchRequest req;
    req.socket = pair[1];
    req.lock = lock;
    req.nodeDir = dir.file("node");
    req.facts.name = "Ann Lee";
    req.facts.node = 4;
    req.facts.nodeDir = req.nodeDir;
    req.outputPath = dir.file("node.out");
    req.argv = {std::string(MOLVAN_BIN_DIR) + "/doord_testdoor", req.nodeDir + "/DOOR32.SYS"};
    req.env = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"TESTDOOR_VAR=launched"});
    req.cwd = dir.path();
    return req;
  }
  ~Door() {
    if (caller >= 0) close(caller);
  }
  // Whether anyone still holds the node's lock.
  bool LockHeld() const {
    // A second open makes its own file description, so this flock conflicts even with a lock held
    // by this same process. If it succeeds, the close gives the lock back.
    const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
  }
};

TEST(LaunchTest, TheDoorGetsItsLineItsLockAndNothingElse) {
  Door door;
  // A stray file in the node's directory goes before the drop files come.
  LaunchRequest req = door.Request();
  {
    FILE* f = fopen((req.nodeDir + "/OLD.TXT").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  const Launched l = LaunchDoor(req);
  ASSERT_GT(l.pid, 0) << l.error;
  ASSERT_GE(l.pidfd, 0) << l.error;
  // This text also shows that the door is running, so the directory checks below do not race with
  // its start.
  EXPECT_NE(ReadUntil(door.caller, "args\r\n").find("testdoor node 4 name Ann Lee"), std::string::npos);
  EXPECT_FALSE(door.dir.exists("node/OLD.TXT"));
  EXPECT_TRUE(door.dir.exists("node/DOOR32.SYS"));
  EXPECT_TRUE(door.dir.exists("node/DOOR.SYS"));
  // The server's copies are closed: the door alone holds the lock.
  EXPECT_TRUE(door.LockHeld());
  // The key "w" makes the test door report its directory, variable and open descriptors; a
  // descriptor leaked from the server would lengthen the list.
  ASSERT_EQ(write(door.caller, "w", 1), 1);
  const std::string facts = ReadUntil(door.caller, "\r\n");
  EXPECT_NE(facts.find("cwd " + door.dir.path() + " var launched molvan - fds 0 1 2 3 4\r\n"), std::string::npos)
      << facts;
  // Its own session and process group.
  EXPECT_EQ(getsid(l.pid), l.pid);
  EXPECT_EQ(getpgid(l.pid), l.pid);
  ASSERT_EQ(write(door.caller, "q", 1), 1);
  // A pidfd turns readable when its process ends, but polling does not reap it, so waitpid can
  // still collect the status.
  pollfd p{l.pidfd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 10000), 1);  // the pidfd says it ended
  int status = 0;
  ASSERT_EQ(waitpid(l.pid, &status, 0), l.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(door.LockHeld());  // the lock ended with the door
  EXPECT_NE(door.dir.read("node.out").find("testdoor: started on node 4"), std::string::npos);
  close(l.pidfd);
}

TEST(LaunchTest, ADoorThatCannotStartTellsTheCaller) {
  Door door;
  LaunchRequest req = door.Request();
  // Only the program is wrong; the socket, lock and directory are good, so the failure comes from
  // starting it.
  req.argv[0] = "/nonexistent/door";
  const Launched l = LaunchDoor(req);
  EXPECT_EQ(l.pid, -1);
  EXPECT_NE(l.error.find("/nonexistent/door"), std::string::npos) << l.error;
  EXPECT_NE(ReadUntil(door.caller, "told.\r\n").find("The door could not start"), std::string::npos);
  EXPECT_FALSE(door.LockHeld());
}

TEST(LaunchTest, TheLauncherStartsDoorsOnItsOwnThread) {
  // Results come back through post, one for each request.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<void()>> posted;
  Launcher launcher([&](std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mu);
    posted.push_back(std::move(f));
    cv.notify_all();
  });
  constexpr int kDoors = 4;
  std::vector<std::unique_ptr<Door>> doors;
  std::vector<pid_t> pids;
  // Atomic because the launcher's thread counts while the test's thread reads.
  std::atomic<int> worked{0};
  for (int i = 0; i < kDoors; ++i) {
    // Held by pointer, so a growing vector does not copy a Door, whose destructor would close the
    // caller's end.
    doors.push_back(std::make_unique<Door>());
    // Work queued before a start is done before it.
    launcher.Queue([&worked] { ++worked; });
    launcher.Submit(doors.back()->Request(), [&pids](Launched l) {
      pids.push_back(l.pid);
      if (l.pidfd >= 0) close(l.pidfd);
    });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate is tested before waiting too, so results posted earlier are not missed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return posted.size() == kDoors; }));
  }
  // The callbacks run here on the test's thread, so `pids` needs no lock.
  for (auto& f : posted) f();
  EXPECT_EQ(worked.load(), kDoors);
  ASSERT_EQ(pids.size(), size_t(kDoors));
  for (int i = 0; i < kDoors; ++i) {
    EXPECT_NE(ReadUntil(doors[size_t(i)]->caller, "args").find("testdoor node 4"), std::string::npos);
    ASSERT_EQ(write(doors[size_t(i)]->caller, "q", 1), 1);
    int status = 0;
    // Door i and pid i match only if results come in the order of Submit; waiting for a door that
    // has not had its "q" would hang.
    EXPECT_EQ(waitpid(pids[size_t(i)], &status, 0), pids[size_t(i)]);
  }
  launcher.Stop();
}

}  // namespace
}  // namespace doord
