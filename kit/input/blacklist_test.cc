#include "kit/input/blacklist.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/core/session.h"
#include "kit/input/input_fixture.h"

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

TEST_F(BlacklistTest, AnUnwritableDirectoryEndsTheProgram) {
  NodeConfig.SystemPath.assign(dir.path() + "/missing");
  EXPECT_EQ(testing_support::RunToExit([] { AddToBlacklist(NodeConfig, DropInfo); }), 3);
}

}  // namespace
}  // namespace input_test
