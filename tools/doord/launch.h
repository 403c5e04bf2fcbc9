// Starting a door for a caller: the drop files written into the node's
// directory, and the door's program started with the caller's socket as
// its line.
//
// The door starts in a session and process group of its own, in its data
// directory, with every signal at its default and none blocked, and with
// exactly these descriptors: 0 /dev/null, 1 and 2 the node's output file
// (the door's own messages, kept for the sysop until the node's next start;
// a file, so that a door outlives a server that stops), 3 the caller's
// socket (blocking, as a board hands it over; the DOOR32.SYS handle), 4
// the node's lock (nodes.h), which the door holds for as long as it runs.
// Nothing else of the server's crosses: no other caller's socket, no
// listener.
//
// LaunchDoor does it at once; a Launcher does it on a thread of its own,
// one door after the other, so that the server's event thread never waits
// for a program to be started while callers wait for its answer.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/doord/dropfiles.h"

namespace doord {

constexpr int kDoorSocketFd = 3;
constexpr int kDoorLockFd = 4;

struct LaunchRequest {
  int socket = -1;  // the caller's line; the launcher closes the server's copy
  int lock = -1;    // the node's lock; likewise
  std::string nodeDir;     // emptied, then the drop files written into it
  DropFacts facts;         // what they say
  std::time_t now = 0;
  std::string outputPath;  // made afresh (0600)
  std::vector<std::string> argv;         // argv[0] an absolute path
  std::shared_ptr<const std::vector<std::string>> env;  // NAME=value
  std::string cwd;
};

struct Launched {
  pid_t pid = -1;
  int pidfd = -1;   // readable once the door has ended (not yet reaped)
  std::string error;  // when pid is -1: what failed
};

// Empties the node's directory, writes the drop files and starts the
// door; closes req's socket and lock
// in any case (telling the caller in one line when the door cannot start).
Launched LaunchDoor(const LaunchRequest& req);

class Launcher {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // post hands a function to the thread that owns the results (the
  // server's event loop).
  explicit Launcher(Post post);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Queues a start; done(result) is posted when it has happened.
  void Submit(LaunchRequest req, std::function<void(Launched)> done);
  // Queues other work on files (a node's directory emptied), in order with
  // the starts.
  void Queue(std::function<void()> work);
  // Finishes the starts queued so far, then the thread ends.
  void Stop();

 private:
  void Run();

  Post post_;
  std::mutex mu_;
  std::condition_variable cv_;
  struct Job {
    LaunchRequest req;
    std::function<void(Launched)> done;
    std::function<void()> work;
  };
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace doord
