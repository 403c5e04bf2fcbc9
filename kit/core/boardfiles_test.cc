/*
 * Checks how the node's configuration, the caller's drop file and the string table are found and
 * read at start-up. Each test writes the files it needs into a scratch directory, as raw records
 * or through the board tools, calls the loader and looks at the globals it fills. Beside the
 * normal case the tests fix what missing, short and write-protected files do: some give a result
 * code, others end the program with a run-time error.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "pc/dos/find.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;

namespace {

class BoardFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    // The node number is the extension of every file written here unless a test changes it, as in
    // "CONFIG.4".
    NodeNumber = 4;
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.TextPath.assign(dir.path());
  }
  void TearDown() override { ResetKit(); }

  // Writes a whole record that is zero apart from the name, so a loaded DropInfo also loses its
  // earlier Language.
  void WriteDrop(const std::string& name, const std::string& user) {
    DropInfoRecord d{};
    d.UserName.assign(user);
    ASSERT_TRUE(board::WriteBytes(dir.file(name), &d, sizeof d));
  }
  // Entries are numbered from 1, as GetString counts them, so the text tells which record was
  // read.
  void WriteTable(const std::string& name, int records) {
    std::vector<std::string> entries;
    for (int k = 1; k <= records; ++k) entries.push_back("entry " + std::to_string(k));
    ASSERT_TRUE(board::WriteStringTable(dir.file(name), entries));
  }

  ScratchDir dir;
};

TEST_F(BoardFilesTest, LoadConfigReadsTheNodeRecord) {
  setenv("MOLVAN", dir.path().c_str(), 1);
  NodeConfigRecord c{};
  c.BoardName = "The Board";
  c.BaudRate = 19200;
  ASSERT_TRUE(board::WriteBytes(dir.file("CONFIG.4"), &c, sizeof c));
  // Cleared, paths included, so that the values checked must come from the file and its directory
  // from the environment variable.
  NodeConfig = NodeConfigRecord();
  EXPECT_EQ(LoadConfig(), 0);
  EXPECT_EQ(NodeConfig.BoardName, "The Board");
  EXPECT_EQ(int32_t(NodeConfig.BaudRate), 19200);
}

TEST_F(BoardFilesTest, LoadConfigThatCannotBeOpenedLeavesZeros) {
  setenv("MOLVAN", dir.path().c_str(), 1);
  NodeConfig = NodeConfigRecord();
  // DOS error 2, file not found.
  EXPECT_EQ(LoadConfig(), 2);
  ASSERT_EQ(mkdir(dir.file("CONFIG.4").c_str(), 0755), 0);
  EXPECT_EQ(LoadConfig(), 5);  // a directory is access denied
  EXPECT_TRUE(NodeConfig.BoardName.empty());
}

// The files the kit only reads are opened for reading only: a board that
// write-protects them loads as one that does not.
TEST_F(BoardFilesTest, WriteProtectedFilesAreRead) {
  setenv("MOLVAN", dir.path().c_str(), 1);
  NodeConfigRecord c{};
  c.BoardName = "read-only";
  c.BaudRate = 19200;
  ASSERT_TRUE(board::WriteBytes(dir.file("CONFIG.4"), &c, sizeof c));
  WriteDrop("MOLDOOR.4", "Ann Caller");
  DropInfo.Language = 1;
  WriteTable("STRS1.4", 200);
  for (const char* name : {"CONFIG.4", "MOLDOOR.4", "STRS1.4"}) chmod(dir.file(name).c_str(), 0444);
  // Both settings ask for write access, which a write-protected file would refuse; the loaders
  // have to open for reading whatever FileOpenMode says.
  for (uint8_t mode : {kModeReadWrite, kModeReadWriteShared}) {
    SCOPED_TRACE(int(mode));
    FileOpenMode = mode;
    NodeConfig = NodeConfigRecord();
    EXPECT_EQ(LoadConfig(), 0);
    EXPECT_EQ(NodeConfig.BoardName, "read-only");
    EXPECT_EQ(int32_t(NodeConfig.BaudRate), 19200);
    // LoadConfig has replaced the whole record with the one on disk, which holds no paths, so they
    // are set again for the next two loaders.
    NodeConfig.SystemPath.assign(dir.path());
    NodeConfig.TextPath.assign(dir.path());
    DropInfo = DropInfoRecord();
    LoadDropFile();
    EXPECT_EQ(DropInfo.UserName, "Ann Caller");
    // The drop file's record has Language 0; without this the table looked for would not be
    // STRS1.4.
    DropInfo.Language = 1;
    EXPECT_EQ(LoadStringTable(), 0);
    EXPECT_EQ(GetString(200), "entry 200");
  }
}

// Which drop file the fields come from.
struct DropCase {
  const char* what;
  bool useQvDrop;
  bool moldoor;
  bool qvdoor;
  const char* user;  // "" when DropInfo stays zero
};

// Found by GoogleTest through its name, so a failure prints the case instead of the bytes of the
// struct.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.what; }

class DropFileRule : public BoardFilesTest, public ::testing::WithParamInterface<DropCase> {};

// QVDOOR is taken only when the switch is on and the file is there; otherwise MOLDOOR is, and with
// neither usable DropInfo stays as it was.
TEST_P(DropFileRule, PicksTheFile) {
  const DropCase& c = GetParam();
  NodeConfig.UseQvDrop = c.useQvDrop;
  if (c.moldoor) WriteDrop("MOLDOOR.4", "from moldoor");
  if (c.qvdoor) WriteDrop("QVDOOR.4", "from qvdoor");
  LoadDropFile();
  EXPECT_EQ(DropInfo.UserName.str(), c.user);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropFileRule,
    ::testing::Values(DropCase{"BothWithSwitch", true, true, true, "from qvdoor"},
                      DropCase{"BothWithoutSwitch", false, true, true, "from moldoor"},
                      DropCase{"OnlyAlternativeWithSwitch", true, false, true, "from qvdoor"},
                      DropCase{"OnlyAlternativeWithoutSwitch", false, false, true, ""},
                      DropCase{"OnlyDropWithSwitch", true, true, false, "from moldoor"},
                      DropCase{"Neither", true, false, false, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// A QVDOOR file whose time equals DropStamp is passed over in favour of MOLDOOR. A stamp that
// differs by only 1 makes the same file count as new.
TEST_F(BoardFilesTest, AlternativeWithTheKnownStampIsNotRead) {
  NodeConfig.UseQvDrop = 1;
  WriteDrop("MOLDOOR.4", "from moldoor");
  WriteDrop("QVDOOR.4", "from qvdoor");
  pc::SearchRec found;
  ASSERT_EQ(pc::FindFirst((dir.path() + "/QVDOOR.4"), 0, found), 0);

  Root->Session->DropStamp = found.time;
  LoadDropFile();
  EXPECT_EQ(DropInfo.UserName, "from moldoor");

  Root->Session->DropStamp = found.time + 1;
  LoadDropFile();
  EXPECT_EQ(DropInfo.UserName, "from qvdoor");
}

// Five bytes cannot fill a record. The loader does not fall back to the complete MOLDOOR file but
// ends the program with run-time error 100, a disk read error.
TEST_F(BoardFilesTest, ShortAlternativeDropFileIsReadError100) {
  NodeConfig.UseQvDrop = 1;
  WriteDrop("MOLDOOR.4", "from moldoor");
  ASSERT_TRUE(board::WriteBytes(dir.file("QVDOOR.4"), "short", 5));
  EXPECT_EQ(RunToExit(LoadDropFile), 100);
}

// The four blocks differ in size: entries 1 to 50, 51 to 99, 100 to 150 and 151 to 200. The
// indexes asked for lie on both sides of each border, and the direct looks into the blocks show
// the offset, such as entry 150 at 150 - 100 = 50 in the third.
TEST_F(BoardFilesTest, GetStringTakesEachEntryFromItsBlock) {
  DropInfo.Language = 1;
  WriteTable("STRS1.4", 200);
  EXPECT_EQ(LoadStringTable(), 0);
  for (int k : {1, 50, 51, 99, 100, 150, 151, 200}) EXPECT_EQ(GetString(int16_t(k)).str(), "entry " + std::to_string(k));
  EXPECT_EQ(Root->StringsBlock1[49], "entry 50");
  EXPECT_EQ(Root->StringsBlock2[0], "entry 51");
  EXPECT_EQ(Root->StringsBlock2[48], "entry 99");
  EXPECT_EQ(Root->StringsBlock3[0], "entry 100");
  EXPECT_EQ(Root->StringsBlock3[50], "entry 150");
  EXPECT_EQ(Root->StringsBlock4[0], "entry 151");
  EXPECT_EQ(Root->StringsBlock4[49], "entry 200");
}

// The nearest values outside 1 to 200 and both ends of the 16-bit range give the error text, not a
// read outside the blocks.
TEST_F(BoardFilesTest, GetStringOutOfRange) {
  for (int k : {0, -1, 201, -32768, 32767})
    EXPECT_EQ(GetString(int16_t(k)), "STRINGBASE ERROR! INDEX OUT OF RANGE!") << k;
}

TEST_F(BoardFilesTest, StringTableNamedByLanguageAndNode) {
  NodeNumber = 12;
  DropInfo.Language = 2;
  WriteTable("STRS2.12", 200);
  WriteTable("STRS1.12", 200);
  EXPECT_EQ(LoadStringTable(), 0);
  EXPECT_EQ(GetString(7), "entry 7");
}

TEST_F(BoardFilesTest, MissingStringTableLeavesEntriesEmpty) {
  DropInfo.Language = 1;
  EXPECT_NE(LoadStringTable(), 0);
  for (int k : {1, 100, 200}) EXPECT_TRUE(GetString(int16_t(k)).empty());
}

// The first three blocks need 150 records; only the fourth may be short, and that gives result 1.
// Entries the file does not reach keep their old text: with 175 records, entry 175 is loaded and
// 176 still reads "before".
TEST_F(BoardFilesTest, TableOf150To199RecordsGivesResult1) {
  DropInfo.Language = 1;
  for (int records : {150, 175, 199}) {
    SCOPED_TRACE(records);
    for (int k = 151; k <= 200; ++k) Root->StringsBlock4[k - 151] = "before";
    WriteTable("STRS1.4", records);
    EXPECT_EQ(LoadStringTable(), 1);
    EXPECT_EQ(GetString(int16_t(records)).str(), "entry " + std::to_string(records));
    EXPECT_EQ(GetString(int16_t(records + 1)), "before");
    EXPECT_EQ(GetString(200), "before");
  }
}

// A file that ends inside the first three blocks is not reported through the result but ends the
// program with error 100; 149 is the largest such size.
TEST_F(BoardFilesTest, TableOfFewerThan150RecordsIsARunTimeError) {
  DropInfo.Language = 1;
  for (int records : {0, 1, 149}) {
    SCOPED_TRACE(records);
    WriteTable("STRS1.4", records);
    EXPECT_EQ(RunToExit([] { LoadStringTable(); }), 100);
  }
}

TEST_F(BoardFilesTest, IncompleteLastRecordIsNotARecord) {
  DropInfo.Language = 1;
  WriteTable("STRS1.4", 200);
  std::string bytes = dir.read("STRS1.4");
  // One byte less leaves 199 whole records, so the load counts as short, entry 199 is intact and
  // nothing of entry 200 is taken over.
  bytes.resize(bytes.size() - 1);
  ASSERT_TRUE(board::WriteBytes(dir.file("STRS1.4"), bytes.data(), bytes.size()));
  EXPECT_EQ(LoadStringTable(), 1);
  EXPECT_EQ(GetString(199), "entry 199");
  EXPECT_TRUE(GetString(200).empty());
}

}  // namespace

}  // namespace molvan
