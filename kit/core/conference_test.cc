/*
 * Runs the four conference lookups against small files written into a scratch directory, and
 * checks both the value found and what happens when a file is missing or unreadable. The fixture
 * resets the kit's global records before and after each test and points their paths at that
 * directory, so a test only writes its files and calls a lookup. RunToExit wraps calls that might
 * end the program: -1 means the body simply returned, another number is the exit code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/core/conference.h"
#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/fault.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;

namespace {

// A conference list line: CONFERENCE in columns 1-10, the number in 14-16,
// the name field in 20-39, one blank, then the directory.
std::string ConfLine(const std::string& number, const std::string& name, const std::string& dir) {
  // The padding counts are unsigned, so number may have at most 3 characters and name at most 20.
  // "12" gets one blank in front and ends in column 16.
  std::string n = std::string(3 - number.size(), ' ') + number;
  std::string field = name + std::string(20 - name.size(), ' ');
  return "CONFERENCE   " + n + "   " + field + " " + dir;
}

class ConferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    NodeNumber = 1;
    // Equal node numbers make the name and the directory lookup read the same CONFCFG.1.
    DropInfo.DropNode = 1;
    DropInfo.ConfCode = "002";
    NodeConfig.NfoPath.assign(dir.path());
    NodeConfig.TextPath.assign(dir.path() + "/");  // the list name has no separator of its own
  }
  void TearDown() override { ResetKit(); }
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    ASSERT_TRUE(board::WriteLines(dir.file(name), lines));
  }

  ScratchDir dir;
};

TEST_F(ConferenceTest, PositionCountsListedConferencesInOrder) {
  // The title line and number 0 do not advance the count, so 5, 7 and 9 get positions 1, 2 and 3.
  // The keyword matches in either case.
  Write("002.NFO", {"Our conferences", "CONFERENCE 5", "CONFERENCE 0", "conference 7 Files", "CONFERENCE   9",
                    "", "CONFERENCE 4"});
  EXPECT_EQ(ConferencePosition(5), 1);
  EXPECT_EQ(ConferencePosition(7), 2);
  EXPECT_EQ(ConferencePosition(9), 3);
  EXPECT_EQ(ConferencePosition(0), 0);
  EXPECT_EQ(ConferencePosition(4), -1);  // after the empty line that ends the list
}

TEST_F(ConferenceTest, PositionOfAConferenceListedTwiceIsTheLater) {
  // The scan does not stop at a match: 3 is found at position 1, then again at position 3, which
  // overwrites it.
  Write("002.NFO", {"CONFERENCE 3", "CONFERENCE 8", "CONFERENCE 3"});
  EXPECT_EQ(ConferencePosition(3), 3);
}

TEST_F(ConferenceTest, PositionWithoutInformationFileIsNone) {
  // The file is opened before the number is looked at, so even conference 0 has no value here.
  EXPECT_EQ(RunToExit([] { EXPECT_FALSE(ConferencePosition(0).has_value()); }), -1);
}

TEST_F(ConferenceTest, NameFromTheNameField) {
  // The field is cut at its first blank before underscores become blanks, so "Two words" yields
  // "Two" but "Main_Board" stays whole.
  Write("CONFCFG.1", {"; name list", ConfLine("1", "Main_Board", "C:\\BBS\\CONF1"),
                      ConfLine("2", "Two words", "C:\\BBS\\CONF2"), ConfLine("3", "Files", "C:\\BBS\\CONF3")});
  EXPECT_EQ(ConferenceName(1), "Main Board");
  EXPECT_EQ(ConferenceName(2), "Two");
  EXPECT_EQ(ConferenceName(3), "Files");
  EXPECT_TRUE(ConferenceName(4).empty());
}

TEST_F(ConferenceTest, NameListIsNamedWithTheDropNode) {
  DropInfo.DropNode = 2;
  Write("CONFCFG.1", {ConfLine("1", "Node_One", "C:\\ONE")});
  Write("CONFCFG.2", {ConfLine("1", "Node_Two", "C:\\TWO")});
  EXPECT_EQ(ConferenceName(1), "Node Two");
  EXPECT_EQ(ConferenceDirectory(1), "C:\\ONE");  // the command-line node
}

TEST_F(ConferenceTest, NameLinesThatAreNotConferencesAreIgnored) {
  // The scan ends at the first matching number, so "1" followed by blanks must not convert to 1,
  // or "Trailing" would be returned.
  Write("CONFCFG.1", {"CONF         1   Wrong", "  CONFERENCE 1", ConfLine("1  ", "Trailing", "X"),
                      ConfLine("1", "Right", "C:\\R")});
  EXPECT_EQ(ConferenceName(1), "Right");
}

TEST_F(ConferenceTest, NameScanEndsAtAnEmptyLine) {
  Write("CONFCFG.1", {ConfLine("1", "One", "C:\\1"), "", ConfLine("2", "Two", "C:\\2")});
  EXPECT_TRUE(ConferenceName(2).empty());
}

TEST_F(ConferenceTest, NumberWithLeadingZerosIsFoundByNameNotByDirectory) {
  // The name lookup converts "001" to 1, while the directory lookup compares it as text with "1".
  Write("CONFCFG.1", {ConfLine("001", "Main_Board", "C:\\BBS\\CONF1")});
  EXPECT_EQ(ConferenceName(1), "Main Board");
  EXPECT_TRUE(ConferenceDirectory(1).empty());
}

TEST_F(ConferenceTest, NameWithoutListIsEmpty) {
  EXPECT_EQ(RunToExit([] { EXPECT_TRUE(ConferenceName(1).empty()); }), -1);
}

TEST_F(ConferenceTest, DirectoryIsWordFourOfTheMatchingLine) {
  // Word 2 of the first line is also 1, so only the skipping of ";" lines keeps its path out.
  Write("CONFCFG.1", {"; 1 x C:\\WRONG", ConfLine("1", "Main", "C:\\BBS\\CONF1"),
                      ConfLine("12", "Other", "C:\\BBS\\CONF12")});
  EXPECT_EQ(ConferenceDirectory(1), "C:\\BBS\\CONF1");
  EXPECT_EQ(ConferenceDirectory(12), "C:\\BBS\\CONF12");
  EXPECT_TRUE(ConferenceDirectory(2).empty());
}

TEST_F(ConferenceTest, DirectoryWithoutListIsEmpty) {
  EXPECT_TRUE(ConferenceDirectory(1).empty());
}

TEST_F(ConferenceTest, LastFileAreaIsTheHighestFilePath) {
  std::filesystem::create_directories(dir.file("conf1"));
  Write("CONFCFG.1", {ConfLine("1", "Main", dir.file("conf1"))});
  // Unlike the list scans, this one passes over empty lines, so 12 is still reached; the later 7
  // does not lower it.
  Write("conf1/CONFDATA.1", {"; CONF_FILEPATH 99", "CONF_FILEPATH 3 C:\\F3", "", "conf_filepath 12 C:\\F12",
                             "CONF_MSGPATH 40", "CONF_FILEPATH 7 C:\\F7"});
  EXPECT_EQ(LastFileArea(1), 12);
}

TEST_F(ConferenceTest, LastFileAreaWithoutFilePathsIsZero) {
  std::filesystem::create_directories(dir.file("conf1"));
  Write("CONFCFG.1", {ConfLine("1", "Main", dir.file("conf1"))});
  Write("conf1/CONFDATA.1", {"; nothing", "CONF_MSGPATH 4"});
  EXPECT_EQ(LastFileArea(1), 0);
}

TEST_F(ConferenceTest, LastFileAreaWithoutDataFileIsNone) {
  // A missing directory gives path not found, a missing file gives file not found, and both must
  // yield no value.
  Write("CONFCFG.1", {ConfLine("1", "Main", dir.file("conf1"))});  // its directory is missing
  EXPECT_EQ(RunToExit([] { EXPECT_FALSE(LastFileArea(1).has_value()); }), -1);
  std::filesystem::create_directories(dir.file("conf1"));  // the directory without the file
  EXPECT_EQ(RunToExit([] { EXPECT_FALSE(LastFileArea(1).has_value()); }), -1);
}

// A conference file that is there but cannot be opened (a directory of
// that name) or read still ends through the run-time error path.
TEST_F(ConferenceTest, AFileThatIsThereButCannotBeReadIsARunTimeError) {
  std::filesystem::create_directories(dir.file("002.NFO"));
  std::filesystem::create_directories(dir.file("CONFCFG.1"));
  // 5 is the DOS access denied error.
  EXPECT_EQ(RunToExit([] { ConferencePosition(1); }), 5);
  EXPECT_EQ(RunToExit([] { ConferenceName(1); }), 5);
  // The directory must go before a list file can take its name.
  std::filesystem::remove(dir.file("CONFCFG.1"));
  std::filesystem::create_directories(dir.file("conf1"));
  Write("CONFCFG.1", {ConfLine("1", "Main", dir.file("conf1"))});
  Write("conf1/CONFDATA.1", {"CONF_FILEPATH 3 C:\\F3"});
  pc::SetFileFault(2, false);  // the open goes through, the first read fails
  const int code = RunToExit([] { LastFileArea(1); });
  pc::SetFileFault(0, false);
  EXPECT_EQ(code, 100);
}

}  // namespace

}  // namespace molvan
