/*
 * Checks the two drop files by reading them back with the kit's own parser, ParseSharedDrop, so
 * that writer and reader are held to the same layout. Facts gives both format tests the same
 * caller, and Lines splits the text to check line counts and single lines by position. The last
 * test covers how WriteNewFile creates a file on disk.
 */
#include "tools/doord/dropfiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "kit/core/shareddrop.h"
#include "tests/support/testing.h"

namespace doord {
namespace {

// The CR LF at the end closes the last line and does not start another: "a\r\n\r\n" gives "a" and
// "", two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

DropFacts Facts() {
  DropFacts f;
  // The space ends the \x82 escape; a hex digit right after it would be read as part of the
  // number.
  f.name = "Jos\x82 Lee";  // code page 437
  f.board = "Harbour Lights BBS";
  f.sysop = "Harbour doors";
  f.node = 7;
  f.minutes = 25;
  f.handle = 3;
  f.nodeDir = "/var/lib/molvan-doord/bulletin/node7";
  return f;
}

TEST(DropFilesTest, Door32SysAsTheKitReadsIt) {
  const std::string text = Door32Sys(Facts());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_EQ(lines[1], "3");
  EXPECT_EQ(lines[6], "Jos\x82 Lee");
  molvan::SharedDrop drop;
  molvan::SharedDropError error;
  ASSERT_TRUE(molvan::ParseSharedDrop(molvan::SharedDropFormat::Door32, text, drop, error)) << error.message;
  EXPECT_EQ(drop.line, molvan::DropLine::Telnet);
  EXPECT_EQ(drop.handle, 3);
  EXPECT_EQ(drop.userName, "Jos\x82 Lee");
  EXPECT_EQ(drop.node, 7);
  // DOOR32.SYS holds minutes and the parser gives seconds: 25 becomes 1500.
  EXPECT_EQ(drop.secondsLeft, 25 * 60);
  EXPECT_TRUE(drop.ansi);
  EXPECT_EQ(drop.boardName, "Harbour Lights BBS");
}

TEST(DropFilesTest, DoorSysAsTheKitReadsIt) {
  const std::string text = DoorSys(Facts(), std::time(nullptr));
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[13], "");  // never a password
  molvan::SharedDrop drop;
  molvan::SharedDropError error;
  ASSERT_TRUE(molvan::ParseSharedDrop(molvan::SharedDropFormat::DoorSys, text, drop, error))
      << "line " << error.line << ": " << error.message;
  EXPECT_EQ(drop.userName, "Jos\x82 Lee");
  EXPECT_EQ(drop.node, 7);
  EXPECT_EQ(drop.secondsLeft, 25 * 60);
  EXPECT_TRUE(drop.ansi);
  // DOOR.SYS carries the board in its "calling from" line, so it is read back as the location and
  // not as boardName.
  EXPECT_EQ(drop.location, "Harbour Lights BBS");
}

TEST(DropFilesTest, NewFilesOnlyAndForTheOwner) {
  testing_support::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(WriteNewFile(dir.file("DOOR32.SYS"), "x\r\n", error)) << error;
  struct stat st{};
  ASSERT_EQ(stat(dir.file("DOOR32.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Never over a file that is there, never through a link.
  EXPECT_FALSE(WriteNewFile(dir.file("DOOR32.SYS"), "y\r\n", error));
  EXPECT_EQ(dir.read("DOOR32.SYS"), "x\r\n");
  // The link's target does not exist, so an open that followed the link would create it, which the
  // last check would notice.
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("DOOR.SYS").c_str()), 0);
  EXPECT_FALSE(WriteNewFile(dir.file("DOOR.SYS"), "y\r\n", error));
  EXPECT_FALSE(dir.exists("elsewhere"));
}

}  // namespace
}  // namespace doord
