/*
 * Writes node status records into a scratch directory and compares the file's bytes with images
 * built by hand, so the layout on disk is checked without relying on the record struct. The
 * fixture resets the kit and sets node 6 and 38400 baud; a test then fills the drop-file fields it
 * needs, calls WriteNodeStatus and reads NODE.6 back. The later tests cover replacement, failing
 * file operations and a missing directory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/core/nodestatus.h"
#include "kit/core/session.h"
#include "pc/dos/fault.h"
#include "tests/support/testing.h"

namespace molvan {

using namespace testing_support;

namespace {

class NodeStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    // File() reads the fixed name NODE.6, so the two must change together.
    NodeNumber = 6;
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.BaudRate = 38400;
  }
  void TearDown() override { ResetKit(); }
  std::string File() { return dir.read("NODE.6"); }

  ScratchDir dir;
};

TEST_F(NodeStatusTest, RecordLayout) {
  DropInfo.UserName = "Ann Caller";
  DropInfo.Location = "Springfield";
  DropInfo.NodeValue1 = 0x11223344u;
  DropInfo.Who1Flag = 9;
  DropInfo.SecondsLeft = -5;
  DropInfo.NodeValue2 = 0xA1B2C3D4u;
  DropInfo.Conference = 300;
  DropInfo.NodeFlag1 = 0x7F;
  WriteNodeStatus(17, "Chatting with the sysop now");
  std::string b = File();
  ASSERT_EQ(b.size(), 106u);
  std::string expected(106, '\0');
  auto text = [&](int at, const std::string& s) {
    expected[at] = char(s.size());
    expected.replace(at + 1, s.size(), s);
  };
  auto le32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) expected[at + i] = char(v >> (8 * i));
  };
  text(0, "Ann Caller");
  text(31, "Springfield");
  le32(62, 0x11223344u);
  le32(66, 38400);
  expected[70] = 9;
  expected[71] = 17;
  text(72, "Chatting with the sy");  // cut to 20
  le32(93, uint32_t(-5));
  le32(97, 0xA1B2C3D4u);
  le32(101, 300);
  expected[105] = 0x7F;
  EXPECT_EQ(b, expected);
}

TEST_F(NodeStatusTest, TextFieldsBeyondTheirLengthAreZero) {
  // Board bytes after the name in the drop file do not travel along.
  std::memset(DropInfo.UserName.ch, 'x', sizeof DropInfo.UserName.ch);
  // The 31-byte field is now 1 length byte, 3 characters and 27 bytes that must be zero although
  // the source still holds x there.
  DropInfo.UserName.len = 3;
  WriteNodeStatus(0, "");
  std::string b = File();
  ASSERT_EQ(b.size(), 106u);
  EXPECT_EQ(b.substr(0, 4), std::string("\3xxx"));
  EXPECT_EQ(b.substr(4, 27), std::string(27, '\0'));
}

TEST_F(NodeStatusTest, SecondWriteReplacesTheFirst) {
  WriteNodeStatus(17, "first");
  WriteNodeStatus(0, "");
  std::string b = File();
  ASSERT_EQ(b.size(), 106u);
  EXPECT_EQ(b[71], 0);
  EXPECT_EQ(b.substr(72, 21), std::string(21, '\0'));
}

TEST_F(NodeStatusTest, WithoutDropFileOnlyStatusAndBaudRate) {
  WriteNodeStatus(17, "");
  std::string expected(106, '\0');
  // 38400 is 0x9600, so the low byte is 0x00 and the next one 0x96.
  expected[66] = char(38400 & 0xFF);
  expected[67] = char(38400 >> 8);
  expected[71] = 17;
  EXPECT_EQ(File(), expected);
}

// Whichever file operation fails, the board finds the old record or the
// new one, never an empty or partial file.
TEST_F(NodeStatusTest, AFailingFileOperationLeavesTheOldRecordWhole) {
  // Each round puts a whole record with status 17 in place, then arms a fault for the second
  // write. When that write has too few operations to reach the fault, it succeeds and status 0 is
  // expected instead.
  for (long n = 1; n <= 4; ++n) {
    WriteNodeStatus(17, "");
    pc::SetFileFault(n, false);
    WriteNodeStatus(0, "");
    const bool reached = pc::FileFaultsInjected() > 0;
    pc::SetFileFault(0, false);
    const std::string b = File();
    ASSERT_EQ(b.size(), 106u) << "n=" << n;
    EXPECT_EQ(b[71], reached ? 17 : 0) << "n=" << n;
  }
}

TEST_F(NodeStatusTest, FailureIsIgnored) {
  NodeConfig.SystemPath.assign(dir.path() + "/missing");
  WriteNodeStatus(0, "");
  EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace

}  // namespace molvan
