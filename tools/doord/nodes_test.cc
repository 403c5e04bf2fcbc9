#include "tools/doord/nodes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/testing.h"

namespace doord {
namespace {

// Another process's hold on a node (a door of an earlier server): its own
// open file with the lock.
class Holder {
 public:
  explicit Holder(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~Holder() { Let(); }
  void Let() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Config TwoDoors(const std::string& state) {
  Config c;
  c.state = state;
  DoorConfig a;
  a.name = "alpha";
  a.nodes = 3;
  a.firstNode = 5;
  DoorConfig b;
  b.name = "beta";
  b.nodes = 1;
  c.doors = {a, b};
  return c;
}

TEST(NodesTest, TheLowestFreeNodeIsTakenAndGivenBack) {
  testing_support::ScratchDir dir;
  Nodes nodes;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(nodes.Open(TwoDoors(dir.file("state")), error, notes)) << error;
  EXPECT_TRUE(notes.empty());
  int l1 = -1, l2 = -1, l3 = -1, l4 = -1;
  EXPECT_EQ(nodes.Take(0, l1), 5);
  EXPECT_EQ(nodes.Take(0, l2), 6);
  EXPECT_EQ(nodes.Take(1, l3), 1);  // each door its own nodes
  EXPECT_EQ(nodes.Take(1, l4), 0);  // all busy
  EXPECT_EQ(nodes.FreeCount(0), 1);
  close(l1);  // the door on node 5 ended
  nodes.Release(0, 5);
  EXPECT_EQ(nodes.State(0, 5), NodeState::kFree);
  int again = -1;
  EXPECT_EQ(nodes.Take(0, again), 5);
  for (int fd : {l2, l3, again}) close(fd);
}

TEST(NodesTest, ANodeLockedElsewhereIsNeverGiven) {
  testing_support::ScratchDir dir;
  Nodes nodes;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(nodes.Open(TwoDoors(dir.file("state")), error, notes)) << error;
  // Something of a door that escaped its group holds node 5.
  Holder holder(dir.file("state/alpha/node5.lock"));
  int lock = -1;
  EXPECT_EQ(nodes.Take(0, lock), 6);
  EXPECT_EQ(nodes.State(0, 5), NodeState::kHeld);
  EXPECT_FALSE(nodes.Retry(0, 5));
  holder.Let();
  EXPECT_TRUE(nodes.Retry(0, 5));
  int five = -1;
  EXPECT_EQ(nodes.Take(0, five), 5);
  // A door's lock still held when it "ended": the node is held, not free.
  nodes.Release(0, 6);
  EXPECT_EQ(nodes.State(0, 6), NodeState::kHeld);
  close(lock);
  std::vector<std::string> freed;
  nodes.Recheck(freed);
  EXPECT_EQ(freed, std::vector<std::string>{"alpha node 6"});
  close(five);
}

TEST(NodesTest, AfterACrashRunningDoorsKeepTheirNodesAndTheRestAreEmptied) {
  testing_support::ScratchDir dir;
  const Config config = TwoDoors(dir.file("state"));
  int inDoor = -1;
  {
    Nodes first;
    std::string error;
    std::vector<std::string> notes;
    ASSERT_TRUE(first.Open(config, error, notes)) << error;
    int a = -1, b = -1;
    ASSERT_EQ(first.Take(0, a), 5);
    ASSERT_EQ(first.Take(0, b), 6);
    inDoor = a;  // node 5's door goes on; node 6's door has ended
    close(b);
    std::ofstream(first.NodeDir(0, 5) + "/DOOR32.SYS") << "node 5's caller";
    std::ofstream(first.NodeDir(0, 6) + "/DOOR32.SYS") << "node 6's last caller";
  }  // the server is gone
  Nodes second;
  std::string error;
  std::vector<std::string> notes;
  ASSERT_TRUE(second.Open(config, error, notes)) << error;
  EXPECT_EQ(notes, std::vector<std::string>{"alpha node 5"});
  EXPECT_EQ(second.State(0, 5), NodeState::kHeld);
  EXPECT_TRUE(dir.exists("state/alpha/node5/DOOR32.SYS"));  // still its caller's
  EXPECT_FALSE(dir.exists("state/alpha/node6/DOOR32.SYS"));  // no one's now
  // And only one server at a time.
  Nodes third;
  EXPECT_FALSE(third.Open(config, error, notes));
  EXPECT_NE(error.find("another molvan-doord"), std::string::npos) << error;
  close(inDoor);
}

}  // namespace
}  // namespace doord
