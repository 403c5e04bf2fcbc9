#include "kit/input/blacklist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "kit/core/session.h"
#include "kit/input/input_fixture.h"

namespace molvan {

namespace input_test {
namespace {

class BlacklistTest : public InputTest {};

TEST_F(BlacklistTest, CreatedWithTheName) {
  AddToBlacklist(NodeConfig, DropInfo);
  EXPECT_EQ(dir.read("BLACKLIS.TXT"), "Ann Caller\r\n");
}

TEST_F(BlacklistTest, EveryLockoutAddsALineWithoutSearching) {
  AddToBlacklist(NodeConfig, DropInfo);
  AddToBlacklist(NodeConfig, DropInfo);
  DropInfo.UserName = "";
  AddToBlacklist(NodeConfig, DropInfo);
  EXPECT_EQ(dir.read("BLACKLIS.TXT"), "Ann Caller\r\nAnn Caller\r\n\r\n");
}

TEST_F(BlacklistTest, AppendsOverAnEndOfFileMark) {
  std::ofstream(dir.file("BLACKLIS.TXT"), std::ios::binary) << "Old Name\r\n\x1a";
  AddToBlacklist(NodeConfig, DropInfo);
  EXPECT_EQ(dir.read("BLACKLIS.TXT"), "Old Name\r\nAnn Caller\r\n");
}

// A drop-file name with a line end in it stays one line: it must not lock
// out the caller whose name follows the line end.
TEST_F(BlacklistTest, ControlCharactersInTheNameCannotForgeALine) {
  DropInfo.UserName = "Evil\r\nMarta Lindqvist";
  AddToBlacklist(NodeConfig, DropInfo);
  DropInfo.UserName = std::string_view("A\x1a\x1b\x7f\tB");
  AddToBlacklist(NodeConfig, DropInfo);
  EXPECT_EQ(dir.read("BLACKLIS.TXT"), "Evil??Marta Lindqvist\r\nA????B\r\n");
}

// A link planted at the blacklist by another user redirected the lock-out
// line outside the board; now the write is refused and ends through the
// error path with access denied, naming the file.
TEST_F(BlacklistTest, ALinkPlantedByAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  testing_support::ScratchDir outside;
  std::ofstream(outside.file("passwd"), std::ios::binary) << "keep\n";
  ASSERT_EQ(symlink(outside.file("passwd").c_str(), dir.file("BLACKLIS.TXT").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("BLACKLIS.TXT").c_str(), 65534, 65534), 0);
  EXPECT_EQ(testing_support::RunToExit([] { AddToBlacklist(NodeConfig, DropInfo); }), 5);
  EXPECT_EQ(outside.read("passwd"), "keep\n");
  bool named = false;
  for (int row = 1; row <= 25; ++row) named |= testing_support::ScreenRow(row).find("BLACKLIS.TXT") != std::string::npos;
  EXPECT_TRUE(named) << "the local line names the file";
}

TEST_F(BlacklistTest, AnUnwritableDirectoryEndsTheProgram) {
  NodeConfig.SystemPath.assign(dir.path() + "/missing");
  EXPECT_EQ(testing_support::RunToExit([] { AddToBlacklist(NodeConfig, DropInfo); }), 3);
}

}  // namespace
}  // namespace input_test

}  // namespace molvan
