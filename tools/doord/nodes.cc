/*
 * Pairs a remembered state for each node with an flock on the node's lock file: the lock decides,
 * the state records what was last found. Open must succeed first, since the other methods look
 * doors up in the table it fills; d must be an index into it and n one of that door's node
 * numbers. Take marks a node busy and hands out the locked descriptor. Release, Retry and Recheck
 * try the lock again and settle whether the node is free or held.
 */
#include "tools/doord/nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace doord {

namespace {

// A directory of ours at path (made 0700 when missing); false with the
// reason when it cannot be, or is something else.
bool OwnDirectory(const std::string& path, std::string& error) {
  // A path that exists already is let through here and judged by the checks below.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  // lstat looks at the path itself, so a symbolic link is refused even when it points to a
  // directory.
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  return true;
}

}  // namespace

Nodes::~Nodes() {
  if (stateLock_ >= 0) close(stateLock_);
}

bool Nodes::Open(const Config& config, std::string& error, std::vector<std::string>& notes) {
  std::error_code ec;
  // This makes missing parents too, which the single mkdir in OwnDirectory would not. Its error is
  // not read: OwnDirectory reports the failure.
  std::filesystem::create_directories(config.state, ec);
  if (!OwnDirectory(config.state, error)) return false;
  const std::string lockPath = config.state + "/molvan-doord.lock";
  stateLock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (stateLock_ < 0) {
    error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (flock(stateLock_, LOCK_EX | LOCK_NB) != 0) {
    error = "another molvan-doord runs on the state directory " + config.state;
    return false;
  }
  doors_.clear();
  for (const DoorConfig& dc : config.doors) {
    Door door;
    door.name = dc.name;
    door.dir = config.state + "/" + dc.name;
    door.first = dc.firstNode;
    door.nodes.assign(size_t(dc.nodes), NodeState::kFree);
    if (!OwnDirectory(door.dir, error)) return false;
    // The door must be in doors_ before its nodes are looked at, because NodeDir, LockPath and
    // Lock find it there by index.
    doors_.push_back(std::move(door));
    const int d = int(doors_.size()) - 1;
    for (int i = 0; i < dc.nodes; ++i) {
      const int n = dc.firstNode + i;
      if (!OwnDirectory(NodeDir(d, n), error)) return false;
      bool failed = false;
      const int fd = Lock(d, n, failed);
      if (failed) {
        error = "cannot open " + LockPath(d, n) + ": " + std::strerror(errno);
        return false;
      }
      // Locked elsewhere: a door still runs on the node, so its directory keeps its files.
      if (fd < 0) {
        doors_[size_t(d)].nodes[size_t(i)] = NodeState::kHeld;
        notes.push_back(dc.name + " node " + std::to_string(n));
        continue;
      }
      // Emptied while the lock is ours, so no door can be using the files; closing the descriptor
      // then gives the lock up.
      Empty(d, n);
      close(fd);
    }
  }
  return true;
}

std::string Nodes::NodeDir(int d, int n) const { return doors_[size_t(d)].dir + "/node" + std::to_string(n); }

std::string Nodes::OutputPath(int d, int n) const {
  return doors_[size_t(d)].dir + "/node" + std::to_string(n) + ".out";
}

std::string Nodes::LockPath(int d, int n) const {
  return doors_[size_t(d)].dir + "/node" + std::to_string(n) + ".lock";
}

int Nodes::Lock(int d, int n, bool& failed) const {
  failed = false;
  const std::string path = LockPath(d, n);
  // An flock belongs to the open file, not to the process. Opening anew therefore makes the
  // attempt fail even against a lock this same process holds through another descriptor, which
  // Release relies on.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    failed = true;
    return -1;
  }
  // `failed` stays false here, which is how Open tells a held node from a lock file it cannot
  // open.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void EmptyDirectory(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(entry.path(), ec);
}

void Nodes::Empty(int d, int n) const { EmptyDirectory(NodeDir(d, n)); }

// Nodes are tried in rising order, so with first node 5 and node 5 busy the answer is 6. Node
// numbers must start above 0, as 0 means none; lockFd is then left as it was.
int Nodes::Take(int d, int& lockFd) {
  Door& door = doors_[size_t(d)];
  // Held nodes are tried too: one whose lock has come free is free.
  for (size_t i = 0; i < door.nodes.size(); ++i) {
    if (door.nodes[i] == NodeState::kBusy) continue;
    const int n = door.first + int(i);
    bool failed = false;
    const int fd = Lock(d, n, failed);
    if (fd < 0) {
      // A lock file that cannot be opened also counts as held, so Recheck will try it again.
      door.nodes[i] = NodeState::kHeld;
      continue;
    }
    door.nodes[i] = NodeState::kBusy;
    lockFd = fd;
    return n;
  }
  return 0;
}

// The server must have closed its own copy of the node's lock descriptor before this call;
// otherwise that copy keeps the lock and the node ends up held.
void Nodes::Release(int d, int n) {
  Door& door = doors_[size_t(d)];
  const size_t i = size_t(n - door.first);
  bool failed = false;
  const int fd = Lock(d, n, failed);
  if (fd < 0) {
    door.nodes[i] = NodeState::kHeld;
    return;
  }
  close(fd);
  door.nodes[i] = NodeState::kFree;
}

bool Nodes::Retry(int d, int n) {
  Door& door = doors_[size_t(d)];
  const size_t i = size_t(n - door.first);
  // Only a held node has its lock tried: a free one answers true at once, a busy one false.
  if (door.nodes[i] != NodeState::kHeld) return door.nodes[i] == NodeState::kFree;
  bool failed = false;
  const int fd = Lock(d, n, failed);
  if (fd < 0) return false;
  Empty(d, n);
  close(fd);
  door.nodes[i] = NodeState::kFree;
  return true;
}

void Nodes::Recheck(std::vector<std::string>& freed) {
  for (size_t d = 0; d < doors_.size(); ++d) {
    Door& door = doors_[d];
    for (size_t i = 0; i < door.nodes.size(); ++i) {
      if (door.nodes[i] != NodeState::kHeld) continue;
      const int n = door.first + int(i);
      bool failed = false;
      const int fd = Lock(int(d), n, failed);
      if (fd < 0) continue;
      // As in Retry, the old files go before the lock does, and only then is the node marked free.
      Empty(int(d), n);
      close(fd);
      door.nodes[i] = NodeState::kFree;
      freed.push_back(door.name + " node " + std::to_string(n));
    }
  }
}

bool Nodes::AnyHeld() const {
  for (const Door& door : doors_)
    for (NodeState s : door.nodes)
      if (s == NodeState::kHeld) return true;
  return false;
}

NodeState Nodes::State(int d, int n) const {
  const Door& door = doors_[size_t(d)];
  return door.nodes[size_t(n - door.first)];
}

// Counts remembered states without trying locks: a held node whose lock has come free is not
// counted until Take, Retry or Recheck finds it so.
int Nodes::FreeCount(int d) const {
  int free = 0;
  for (NodeState s : doors_[size_t(d)].nodes) free += s == NodeState::kFree;
  return free;
}

}  // namespace doord
