#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kit/core/log.h"
#include "kit/core/session.h"
#include "pc/dos/fault.h"
#include "pc/dos/system.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    NodeNumber = 1;
    DropInfo.DropNode = 5;
    NodeConfig.CapturePath.assign(dir.path());
  }
  void TearDown() override { ResetKit(); }

  ScratchDir dir;
};

TEST_F(LogTest, EntriesAreAppended) {
  pc::SetClock({2024, 6, 1, 6, 14, 5, 9, 0});
  WriteLog("Sysop started linechat.");
  pc::SetClock({2024, 6, 1, 6, 14, 7, 0, 0});
  WriteLog("Sysop ended linechat.");
  EXPECT_EQ(dir.read("LOG5.TXT"), "14:05:09  Sysop started linechat.\r\n14:07:00  Sysop ended linechat.\r\n");
}

TEST_F(LogTest, EmptyTextWritesADatedSeparator) {
  pc::SetClock({1999, 12, 31, 5, 23, 59, 0, 0});
  WriteLog("");
  std::string dashes(29, '-');
  std::string line = dashes + "12-31-99 23:59:00" + dashes;
  EXPECT_EQ(line.size(), 75u);
  EXPECT_EQ(dir.read("LOG5.TXT"), line + "\r\n");
}

TEST_F(LogTest, ControlCharactersInTheTextCannotForgeALine) {
  pc::SetClock({2024, 6, 1, 6, 14, 5, 9, 0});
  WriteLog("BBS Closed (x\r\n14:05:10  Sysop started linechat.\x1a)");
  EXPECT_EQ(dir.read("LOG5.TXT"), "14:05:09  BBS Closed (x??14:05:10  Sysop started linechat.?)\r\n");
}

TEST_F(LogTest, LocalSessionIsNotLogged) {
  DropInfo.LocalMode = 1;
  WriteLog("Sysop started linechat.");
  EXPECT_FALSE(dir.exists("LOG5.TXT"));
}

TEST_F(LogTest, ReadOnlyLogIsLeftAlone) {
  ASSERT_TRUE(board::WriteLines(dir.file("LOG5.TXT"), {"old"}));
  chmod(dir.file("LOG5.TXT").c_str(), 0444);
  WriteLog("Sysop started linechat.");
  EXPECT_EQ(dir.read("LOG5.TXT"), "old\r\n");
}

// Whichever file operation of WriteLog fails, the log keeps its old lines
// and holds only whole lines. (A directory search that could not see the
// log once made it be created anew, empty.)
TEST_F(LogTest, AFailingFileOperationLosesNothing) {
  pc::SetClock({2024, 1, 1, 1, 10, 0, 0, 0});
  const std::string written = "old\r\n10:00:00  Sysop started linechat.\r\n";
  for (long n = 1; n <= 5; ++n) {
    ASSERT_TRUE(board::WriteLines(dir.file("LOG5.TXT"), {"old"}));
    pc::SetFileFault(n, false);
    WriteLog("Sysop started linechat.");
    const bool reached = pc::FileFaultsInjected() > 0;
    pc::SetFileFault(0, false);
    const std::string log = dir.read("LOG5.TXT");
    if (reached) {
      EXPECT_TRUE(log == "old\r\n" || log == written) << "n=" << n << ": " << log;
    } else {
      EXPECT_EQ(log, written) << "n=" << n;
    }
  }
}

// Many nodes end at once into one log: every line of every node is there,
// whole. (Each appender once sought the end and wrote there, and a log
// that was not there yet was created empty by each: 40 nodes kept 114 to
// 117 of their 120 lines.)
TEST_F(LogTest, ManyNodesAppendingAtOnceLoseNoLine) {
  constexpr int kNodes = 40, kLines = 3;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(2);  // all start when the pipe closes
      for (int i = 0; i < kLines; ++i) WriteLog(Text("node " + std::to_string(n) + " line " + std::to_string(i)));
      _exit(0);
    }
    nodes.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string log = dir.read("LOG5.TXT");
  int lines = 0;
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    const std::string line = log.substr(at, end - at);
    EXPECT_NE(line.find("  node "), std::string::npos) << line;
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(lines, kNodes * kLines);
  for (int n = 0; n < kNodes; ++n)
    for (int i = 0; i < kLines; ++i)
      EXPECT_NE(log.find("  node " + std::to_string(n) + " line " + std::to_string(i) + "\r\n"), std::string::npos);
}

// A log line once went to whatever a link planted at the log's name by
// another user pointed to; the log is skipped instead, as any log that
// cannot be written.
TEST_F(LogTest, ALinkPlantedByAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  ScratchDir outside;
  ASSERT_TRUE(board::WriteLines(outside.file("shadow"), {"keep"}));
  ASSERT_EQ(symlink(outside.file("shadow").c_str(), dir.file("LOG5.TXT").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("LOG5.TXT").c_str(), 65534, 65534), 0);
  WriteLog("Sysop started linechat.");
  EXPECT_EQ(outside.read("shadow"), "keep\r\n");
}

TEST_F(LogTest, MissingDirectoryIsIgnored) {
  NodeConfig.CapturePath.assign(dir.path() + "/missing");
  WriteLog("Sysop started linechat.");
  EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace

}  // namespace molvan
