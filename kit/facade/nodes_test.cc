// The other nodes in the door: who is there, a line sent to one, and the
// lines left for this node shown at its next prompt.
#include "kit/facade/nodes.h"

#include <string>

#include "kit/facade/facade_fixture.h"
#include "kit/session/presence.h"
#include "pc/dos/lock.h"

namespace molvan {

namespace {

using facade_test::FacadeTest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::Not;

// Another node in the door: its mark held through another open of the
// file, as the other node's process holds it.
class Node {
 public:
  Node(const std::string& dir, int node, const std::string& name) {
    const std::string path = dir + "/INDOOR." + std::to_string(node);
    EXPECT_EQ(pc::LockOpen(mark_, path), 0);
    EXPECT_EQ(pc::LockTake(mark_, true), 0);
    EXPECT_EQ(pc::LockWrite(mark_, name + "\r\n"), 0);
  }
  ~Node() { Leave(); }
  void Leave() { pc::LockClose(mark_); }

 private:
  pc::FileLock mark_;
};

class NodesTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    NodeNumber = 1;
    MarkInDoor();
  }
};

TEST_F(NodesTest, TheOtherNodesInTheDoor) {
  EXPECT_TRUE(NodesInDoor().empty());
  Node three(dir.path(), 3, "Chlo\x82");
  Node two(dir.path(), 2, "Kwame");
  Node gone(dir.path(), 9, "Gone");
  gone.Leave();  // its mark stays behind, unlocked, as a node that died leaves it
  EXPECT_THAT(NodesInDoor(), ElementsAre(AllOf(Field(&NodeInDoor::node, 2), Field(&NodeInDoor::alias, "Kwame")),
                                         AllOf(Field(&NodeInDoor::node, 3), Field(&NodeInDoor::alias, "Chloé"))));
  EXPECT_TRUE(dir.exists("INDOOR.1")) << "this node's own mark";
}

TEST_F(NodesTest, ALineForANodeInTheDoor) {
  Node two(dir.path(), 2, "Kwame");
  EXPECT_TRUE(SendToNode(2, "Your turn, ☺ café"));
  EXPECT_EQ(dir.read("MESSAGE.2"), "1 Ann Caller\tYour turn, ? caf\x82\r\n");
  EXPECT_FALSE(SendToNode(4, "nobody there"));
  EXPECT_FALSE(SendToNode(1, "myself"));
  EXPECT_FALSE(SendToNode(0, "no node"));
}

TEST_F(NodesTest, LinesLeftForThisNodeShowAtItsNextPrompt) {
  {
    // Node 2 leaves two lines, the second with markup that stays text.
    Node two(dir.path(), 2, "Kwame");
    ASSERT_EQ(pc::LockedAppend(dir.file("MESSAGE.1"), "2 Kwame\thello\r\n2 Kwame\t@CLS@ bye\r\n", 1000), 0);
  }
  Print("partial");
  CallerTypes("y");
  EXPECT_TRUE(AskYesNo("Again?", false));
  EXPECT_EQ(Seen(), "partial\nNode 2 (Kwame): hello\nNode 2 (Kwame): @CLS@ bye\nAgain? (y/N) Yes\n");
  EXPECT_EQ(dir.read("MESSAGE.1"), "") << "taken";
  CallerTypes("n");
  AskYesNo("Once more?", false);
  EXPECT_EQ(Seen(), "Once more? (y/N) No\n") << "shown once";
}

TEST_F(NodesTest, LinesLeftForAnEarlierSessionAreDropped) {
  UnmarkInDoor();  // the earlier session ended
  ASSERT_EQ(pc::LockedAppend(dir.file("MESSAGE.1"), "2 Kwame\tstale\r\n", 1000), 0);
  MarkInDoor();
  CallerTypes("n");
  AskYesNo("New?", false);
  EXPECT_THAT(Seen(), Not(HasSubstr("stale")));
}

}  // namespace

}  // namespace molvan
