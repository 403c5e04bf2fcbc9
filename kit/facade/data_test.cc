// The door's data directory and its named locks: one node holds a lock
// while another waits for it, with the session looked after meanwhile.
#include "kit/facade/data.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kit/facade/facade_fixture.h"
#include "pc/dos/lock.h"
#include "tests/support/testing.h"

namespace molvan {

namespace {

using facade_test::Ext;
using facade_test::FacadeTest;
using testing_support::RunToExit;

TEST_F(FacadeTest, TheDataDirectoryIsTheDoorsDirectory) {
  EXPECT_EQ(DataDirectory(), dir.path());
  std::ofstream(dir.file("oneliner.dat")) << "x\n";
  EXPECT_EQ(DataFile("ONELINER.DAT"), dir.file("oneliner.dat")) << "a name is matched without regard to case";
  EXPECT_EQ(DataFile("NEW.DAT"), dir.file("NEW.DAT"));
  unsetenv("MOLVAN_DOORDIR");
  EXPECT_EQ(DataDirectory(), std::filesystem::current_path().string()) << "the directory the door was started in";
  EXPECT_EQ(DataFile("X.DAT"), (std::filesystem::current_path() / "X.DAT").string());
}

TEST(LockName, LettersDigitsDashAndUnderscore) {
  for (const char* good : {"ONELINER", "scores-2", "a_b", "x"}) EXPECT_TRUE(LockNameValid(good)) << good;
  for (const char* bad : {"", "../ETC", "A B", "a/b", "a\\b", "dot.ted", "ÄRGER", "012345678901234567890123456789012"})
    EXPECT_FALSE(LockNameValid(bad)) << bad;
}

// The other node: the lock taken through another open of the file, as
// another process would take it.
class OtherNode {
 public:
  explicit OtherNode(const std::string& path) {
    EXPECT_EQ(pc::LockOpen(lock_, path), 0);
    EXPECT_EQ(pc::LockTake(lock_, true), 0);
  }
  ~OtherNode() { pc::LockClose(lock_); }
  void Release() { pc::LockClose(lock_); }

 private:
  pc::FileLock lock_;
};

class NamedLockTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    // The waits take real time, on the host's clock.
    pc::ResetClock();
    DropInfo.StartTime = TimeText();
    Root->Session->LastLocalKey = TimeText();
    Root->Session->TimeWarned = true;
  }
};

TEST_F(NamedLockTest, OneNodeAtATime) {
  {
    NamedLock lock("SCORES");
    ASSERT_TRUE(lock);
    EXPECT_TRUE(pc::LockHeldElsewhere(dir.file("SCORES.LCK")));
    NamedLock second("SCORES", 0);
    EXPECT_FALSE(second) << "held: no second holder";
  }
  EXPECT_FALSE(pc::LockHeldElsewhere(dir.file("SCORES.LCK"))) << "given back when it goes";
  NamedLock again("SCORES", 0);
  EXPECT_TRUE(again);
  again.Release();
  EXPECT_FALSE(again);
  EXPECT_FALSE(NamedLock("../SCORES", 0)) << "a name that is no name";
}

TEST_F(NamedLockTest, WaitsWhileTheOtherNodeHoldsIt) {
  OtherNode other(dir.file("ONELINER.LCK"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  const auto start = std::chrono::steady_clock::now();
  NamedLock lock("ONELINER", 10);
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  EXPECT_TRUE(lock);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST_F(NamedLockTest, GivesUpWhenTheOtherNodeKeepsIt) {
  OtherNode other(dir.file("ONELINER.LCK"));
  const auto start = std::chrono::steady_clock::now();
  NamedLock lock("ONELINER", 1);
  EXPECT_FALSE(lock);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// While a node waits for the lock, the sysop's hang-up still acts.
TEST_F(NamedLockTest, TheSysopsKeysActWhileItWaits) {
  OtherNode other(dir.file("ONELINER.LCK"));
  pc::KeyboardPush(0, pc::scan::kAltH);
  EXPECT_EQ(RunToExit([] { NamedLock lock("ONELINER", 30); }), 0);
  EXPECT_TRUE(Said("\xFE Sysop hangup."));
}

}  // namespace

}  // namespace molvan
