/*
 * Checks the console socket's wire format, its rule for peers and the path of a node's default
 * socket. The record tests append to a string and take from a string, so they need neither a
 * socket nor a running node. The path test works through environment variables of the whole
 * process, and each of its steps relies on what the steps before it set or cleared.
 */
#include "pc/front/attach.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/testing.h"

namespace {

TEST(AttachRecords, RoundTripAndPartialInput) {
  std::string wire;
  pc::AppendRecord(wire, pc::kRecordKeys, "\x1bOP");
  // 70000 is 0x11170, so the length needs its third byte, and it is over kMaxClientRecord (65536);
  // hence the larger server limit in the reading loop.
  pc::AppendRecord(wire, pc::kRecordScreen, std::string(70000, 'x'));
  pc::AppendRecord(wire, pc::kRecordQuit, "");
  // The literal's length is given because it holds zero bytes: 1 of type, 4 of length, 3 of
  // payload make 8.
  EXPECT_EQ(wire.substr(0, 8), std::string("K\x03\0\0\0\x1bOP", 8));

  // Fed a byte at a time, the records come out whole and in order.
  std::string buf;
  char type;
  std::string payload;
  std::string types;
  for (char b : wire) {
    buf += b;
    // A partial record has to stay in buf untouched until its last byte comes; the empty 'Q' is
    // whole with its 5 header bytes.
    while (pc::TakeRecord(buf, pc::kMaxServerRecord, type, payload) == pc::TakeResult::kTaken) {
      types += type;
      if (type == pc::kRecordKeys) {
        EXPECT_EQ(payload, "\x1bOP");
      } else if (type == pc::kRecordScreen) {
        EXPECT_EQ(payload.size(), 70000u);
      } else {
        EXPECT_EQ(payload, "");
      }
    }
  }
  EXPECT_EQ(types, "KSQ");
  EXPECT_TRUE(buf.empty());
}

TEST(AttachRecords, OverlongRecordIsRefusedBeforeItArrives) {
  std::string buf;
  pc::AppendRecord(buf, pc::kRecordKeys, std::string(pc::kMaxClientRecord + 1, 'k'));
  buf.resize(pc::kRecordHeader);  // only the header is there
  char type;
  std::string payload;
  // The header's length alone decides, 65537 against 65536, so an overlong payload need never be
  // buffered.
  EXPECT_EQ(pc::TakeRecord(buf, pc::kMaxClientRecord, type, payload), pc::TakeResult::kTooLong);
}

TEST(AttachRecords, SizeAndCodePayloads) {
  int rows = 0, cols = 0;
  std::string term;
  ASSERT_TRUE(pc::ParseSizePayload(pc::SizePayload(43, 132, "xterm-256color"), rows, cols, &term));
  EXPECT_EQ(rows, 43);
  EXPECT_EQ(cols, 132);
  EXPECT_EQ(term, "xterm-256color");
  EXPECT_FALSE(pc::ParseSizePayload("\x01", rows, cols));
  EXPECT_FALSE(pc::ParseSizePayload(pc::SizePayload(0, 80), rows, cols));
  for (int code : {0, 1, 27, 100, 255}) EXPECT_EQ(pc::ParseCodePayload(pc::CodePayload(code)), code);
  EXPECT_EQ(pc::ParseCodePayload("xy"), -1);
}

TEST(AttachPeers, OnlyTheNodesUserAndRootAreLetIn) {
  // The rule is not symmetrical: root may attach to user 1000's node, but user 1000 not to root's.
  struct {
    uid_t peer, ours;
    bool allowed;
  } cases[] = {
      {1000, 1000, true},  {0, 1000, true},     {1001, 1000, false},
      {65534, 0, false},   {0, 0, true},        {1000, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::PeerAllowed(c.peer, c.ours), c.allowed) << c.peer << " " << c.ours;
}

TEST(AttachPlace, SocketLiesInTheBoardsHome) {
  testing_support::ScratchDir dir;
  unsetenv("MOLVAN");
  EXPECT_EQ(pc::NodeSocketPath(3), "");
  setenv("MOLVAN", "C:\\BBS\\", 1);
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  ASSERT_EQ(system(("mkdir -p '" + dir.path() + "/bbs'").c_str()), 0);
  // The home's name is matched without regard to case, as the node's files are.
  EXPECT_EQ(pc::NodeSocketPath(3), dir.path() + "/bbs/NODE3.SCREEN");
  EXPECT_EQ(pc::NodeSocketPath(0), "");
  EXPECT_EQ(pc::NodeSocketPath(226), "");
  unsetenv("MOLVAN_DRIVE_C");
  EXPECT_EQ(pc::NodeSocketPath(3), "");  // an unmapped drive
  // A host path has no drive letter, so it works although MOLVAN_DRIVE_C is unset by now.
  setenv("MOLVAN", (dir.path() + "/bbs").c_str(), 1);
  EXPECT_EQ(pc::NodeSocketPath(12), dir.path() + "/bbs/NODE12.SCREEN");
  unsetenv("MOLVAN");
}

}  // namespace
