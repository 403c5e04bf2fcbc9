// The doors' nodes: which are free, which a caller has, and the files of
// each, kept so that a crash of the server loses nothing and gives no node
// to two callers.
//
// Each door has a directory in the server's state directory, and in it for
// each node n a lock file node<n>.lock, the node's own directory node<n>/,
// where the caller's drop files go, and node<n>.out, what the door said on
// its standard output and error. A node is taken by locking
// its lock file (flock) through a fresh open file that the door inherits:
// the lock then lasts exactly as long as the door (or anything it left
// running) has the file open, whatever happens to the server. So when the
// server starts again after a crash, a node whose lock is held still has a
// door running on it and stays out of use (held) until the lock comes
// free; every other node is free, and its directory is emptied. A node's
// directory is emptied again before a caller's drop files are written into
// it and when its door ends (EmptyDirectory, which the server has done off
// its event thread), so no caller ever finds another's files there.
//
// A second server on the same state directory is refused (the state
// directory's own lock, molvan-doord.lock). Everything here runs on the
// server's one event thread.
#pragma once

#include <string>
#include <vector>

#include "tools/doord/config.h"

namespace doord {

// Removes whatever is in a directory (links removed, never followed).
void EmptyDirectory(const std::string& dir);

enum class NodeState { kFree, kBusy, kHeld };

class Nodes {
 public:
  Nodes() = default;
  ~Nodes();
  Nodes(const Nodes&) = delete;
  Nodes& operator=(const Nodes&) = delete;

  // Makes the state directory and every door's directory (mode 0700), takes
  // the state directory's lock, and looks at every node's lock. False with
  // the reason when a directory cannot be made or another server holds the
  // state directory. Each held node is named in `notes`.
  bool Open(const Config& config, std::string& error, std::vector<std::string>& notes);

  // The lowest free node of door d, taken: lockFd is its lock, held through
  // a file opened for the caller's door (close-on-exec; the door must get
  // it across exec). The node's directory is for the caller to empty. A held node whose
  // lock has come free counts as free; one found locked by something else
  // is marked held. 0 when every node is busy or held.
  int Take(int d, int& lockFd);

  // The door on node n has ended and nothing of it runs (the server ended
  // its process group): the node is free (its directory for the caller to
  // empty), unless its lock is still held (something of the door escaped
  // the group), when it is held until Retry or Recheck finds the lock free.
  void Release(int d, int n);

  // Looks at held node n's lock again: true when it is free now (and so
  // the node).
  bool Retry(int d, int n);

  // Looks at every held node's lock again and frees those whose lock is
  // free; each freed node ("door node n") is appended to `freed`.
  void Recheck(std::vector<std::string>& freed);
  bool AnyHeld() const;

  NodeState State(int d, int n) const;
  int FreeCount(int d) const;
  // The node's directory (the drop files), and the file beside it that
  // keeps its door's own messages from its last start.
  std::string NodeDir(int d, int n) const;
  std::string OutputPath(int d, int n) const;

 private:
  struct Door {
    std::string name, dir;
    int first = 1;
    std::vector<NodeState> nodes;
  };
  std::string LockPath(int d, int n) const;
  // Locks node n of door d through a new open file: the descriptor, or -1
  // when it is locked elsewhere (or cannot be opened: `failed`).
  int Lock(int d, int n, bool& failed) const;
  void Empty(int d, int n) const;

  std::vector<Door> doors_;
  int stateLock_ = -1;
};

}  // namespace doord
