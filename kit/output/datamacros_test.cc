/*
 * Checks the data macros from the outside: each test sets fields of DropInfo or NodeConfig,
 * expands a text that names the macros and compares the result with a literal. Going through
 * ExpandMacros means that name matching and the handling of the closing "@" are tested along with
 * the values. The fixture supplies the scratch directory and the capture helpers that the
 * conference tests use.
 */
#include "kit/output/datamacros.h"

#include <cstring>
#include <fstream>
#include <string>

#include "kit/output/expand.h"
#include "kit/output/output.h"
#include "kit/output/output_fixture.h"
#include "pc/dos/system.h"

namespace molvan {

namespace {

// Returns part 1 alone, so an expected text has to stay within the 254 characters that part 1
// takes before the expansion moves on. Live is false, so no macro waits or prompts.
std::string Value(const std::string& text) {
  Text a, b, c;
  ExpandMacros(Text(text), a, b, c, false);
  return a.str();
}

using DataMacroTest = OutputTest;

// The used count matters only for ratio type 4; the other types ignore it.
struct BytesCase {
  uint8_t ratioType, ratio;
  double up, down;
  int32_t allowance, used;
  const char* expected;
};

class BytesAvailTest : public OutputTest, public ::testing::WithParamInterface<BytesCase> {};

// Every field that BytesAvailText reads is set here, so no case depends on the fixture's defaults
// or on another case.
TEST_P(BytesAvailTest, Computes) {
  const BytesCase& c = GetParam();
  DropInfo.RatioType = c.ratioType;
  DropInfo.Ratio = c.ratio;
  DropInfo.UpBytes = c.up;
  DropInfo.DlBytes = c.down;
  DropInfo.ByteAllowance = c.allowance;
  DropInfo.ByteAllowanceUsed = c.used;
  EXPECT_EQ(Value("@BYTESAVAIL@"), c.expected);
}

// Types 0, 1 and 3 share one calculation, as only type 4 is singled out. With ratio 2, 100 bytes
// up and 300 down give -100, shown as 0. In the last case the result equals the allowance, so it
// passes the cap and meets the upper limit instead.
INSTANTIATE_TEST_SUITE_P(
    DataMacros, BytesAvailTest,
    ::testing::Values(
        BytesCase{4, 0, 0, 0, 900, 300, "600"},                    // ratio disabled
        BytesCase{4, 0, 0, 0, INT32_MIN, 1, "2147483647"},        // 32-bit wrap
        BytesCase{4, 0, 0, 0, 100, 300, "-200"},
        BytesCase{1, 10, 100, 250.4, 999, 0, "750"},              // 749.6 rounded
        BytesCase{1, 10, 100, 250.4, 500, 123, "500"},            // capped, used not subtracted
        BytesCase{1, 2, 100, 300, 999, 0, "0"},                   // nothing left
        BytesCase{0, 1, 100.5, 0, 1000, 0, "100"},                // a half to the even neighbour
        BytesCase{0, 1, 101.5, 0, 1000, 0, "102"},
        BytesCase{0, 1, 0.4, 0, 1000, 0, "0"},
        BytesCase{3, 1, 2147483647.0, 0, 2147483647, 0, "2147483647"}));

TEST_F(DataMacroTest, RatioAndRatioType) {
  struct Case {
    // Type 7 stands for the types without a name: @RATIOTYPE@ is empty, yet @RATIO@ still reads
    // DISABLED.
    uint8_t type;
    const char* ratioType;
    const char* ratio;
  } cases[] = {{0, "NONE", "10"},  {1, "FILES&BYTES", "10"}, {2, "FILES", "10"},
               {3, "BYTES", "10"}, {4, "DISABLED", "DISABLED"}, {7, "", "DISABLED"}};
  DropInfo.Ratio = 10;
  for (const Case& c : cases) {
    DropInfo.RatioType = c.type;
    EXPECT_EQ(Value("@RATIOTYPE@"), c.ratioType) << int(c.type);
    EXPECT_EQ(Value("@RATIO@"), c.ratio) << int(c.type);
  }
}

TEST_F(DataMacroTest, Who1) {
  DropInfo.Who1Flag = 0;
  EXPECT_EQ(Value("@WHO1@"), "NO ");
  // A 2 rather than a 1 shows that any flag other than 0 counts as yes.
  DropInfo.Who1Flag = 2;
  EXPECT_EQ(Value("@WHO1@"), "YES");
}

TEST_F(DataMacroTest, TimeLeftInWholeMinutes) {
  struct Case {
    int32_t seconds;
    const char* minutes;
  } cases[] = {{119, "1"}, {0, "0"}, {120, "2"}, {-119, "-1"}, {59, "0"}};
  // The case of -119 tells truncation from rounding down, which would give -2.
  for (const Case& c : cases) {
    DropInfo.SecondsLeft = c.seconds;
    EXPECT_EQ(Value("@TIMELEFT@"), c.minutes) << c.seconds;
  }
}

TEST_F(DataMacroTest, ProtocolNamesByNumber) {
  DropInfo.Protocol = 0;
  EXPECT_EQ(Value("@PROTOCOL@"), "None");
  // Entry k lies at offset 4028 + 31k of the configuration record.
  Str<30> zmodem("Zmodem");
  // The offset and the entry size are repeated as plain numbers because the constants in
  // datamacros.cc are local to it; a change there has to be made here as well.
  std::memcpy(reinterpret_cast<uint8_t*>(&NodeConfig) + 4028 + 2 * 31, &zmodem, sizeof zmodem);
  DropInfo.Protocol = 2;
  EXPECT_EQ(Value("@PROTOCOL@"), "Zmodem");
  // Entries past the end of the record are empty rather than read beyond it.
  DropInfo.Protocol = 250;
  // The brackets show that the value is empty and that the text after the macro still comes
  // through.
  EXPECT_EQ(Value("[@PROTOCOL@]"), "[]");
}

TEST_F(DataMacroTest, ConfNumWithoutRenumberIsTheLow16Bits) {
  NodeConfig.ConfRenumber = 0;
  DropInfo.Conference = 7;
  EXPECT_EQ(Value("@CONFNUM@"), "7");
  // The remainder 263 needs more than 8 bits, so a value cut to the low byte would show 7 and
  // fail.
  DropInfo.Conference = 65536 + 263;
  EXPECT_EQ(Value("@CONFNUM@"), "263");
}

TEST_F(DataMacroTest, ConfNumWithRenumberIsThePositionInTheList) {
  {
    // The stream lives in a block of its own so that it is closed, and the file complete, before
    // the lookup reads it.
    std::ofstream nfo(dir.file("ABC.NFO"), std::ios::binary);
    nfo << "CONFERENCE 5\r\nCONFERENCE 0\r\nCONFERENCE 7\r\nCONFERENCE 9\r\n";
  }
  NodeConfig.NfoPath = std::string_view(dir.path());
  DropInfo.ConfCode = "ABC";
  NodeConfig.ConfRenumber = 1;
  DropInfo.Conference = 256 + 7;  // the lookup is given the low 8 bits
  // Positions count from 0: conference 5 is at 0, conference 0 at 1 and conference 7 at 2.
  EXPECT_EQ(Value("@CONFNUM@"), "2");
  DropInfo.Conference = 4;
  // Conference 4 is not in the list.
  EXPECT_EQ(Value("@CONFNUM@"), "-1");
}

// A board without its conference files: the conference macros are empty,
// on the screen and in the capture copy, and the session goes on.
TEST_F(DataMacroTest, ConferenceMacrosWithoutTheirFilesAreEmpty) {
  // Both paths lead to the scratch directory, where this test writes no conference files.
  NodeConfig.NfoPath = std::string_view(dir.path());
  NodeConfig.TextPath = std::string_view(dir.path() + "/");
  DropInfo.ConfCode = "ABC";
  NodeConfig.ConfRenumber = 1;
  DropInfo.Conference = 1;
  StartCapture();
  const int code = testing_support::RunToExit([] {
    EXPECT_EQ(Value("[@CONFNAME@][@LASTDIR@][@CONFNUM@]"), "[][][]");
    PrintLine("[@CONFNAME@][@LASTDIR@][@CONFNUM@]");
  });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(Captured(), "[][][]\r\n");
}

TEST_F(DataMacroTest, TextFieldsWhole) {
  DropInfo.UserName = "BOB SMITH";
  DropInfo.Location = "Springfield, IL";
  DropInfo.RealName = "Robert";
  // Eighty characters are one more than the 79 at which StripColourCodes cuts, so a cut of that
  // kind on the way would show.
  DropInfo.SentBy = std::string_view(std::string(80, 's'));
  DropInfo.BaudStr = "38400 N81";
  DropInfo.OnlineBaud = "14400";
  NodeConfig.BoardName = "The Board";
  NodeConfig.SysopName = "Sysop";
  NodeConfig.BoardLocation = "Here";
  EXPECT_EQ(Value("@USERNAME@|@NAME@|@LOCATION@|@REALNAME@"),
            "BOB SMITH|BOB SMITH|Springfield, IL|Robert");
  EXPECT_EQ(Value("@SENTBY@"), std::string(80, 's'));
  EXPECT_EQ(Value("@BAUDSTR@|@ONLINEBAUD@"), "38400 N81|14400");
  EXPECT_EQ(Value("@BOARDNAME@|@SYSOP@|@LOCATED@"), "The Board|Sysop|Here");
}

TEST_F(DataMacroTest, NumbersInDecimalWithoutBlanks) {
  // Negative counts are included to show that the sign is kept.
  DropInfo.Calls = -5;
  DropInfo.MsgLeft = 1234567;
  DropInfo.MsgRead = 0;
  DropInfo.Security = 110;
  DropInfo.DropNode = 3;
  DropInfo.CpsUp = 1800;
  DropInfo.CpsDown = 2000;
  DropInfo.UpBytes = 1048576.0;
  DropInfo.DlBytes = 2.5;
  DropInfo.UpFiles = 12;
  DropInfo.DlFiles = -3;
  EXPECT_EQ(Value("@CALLS@ @MSGLEFT@ @MSGREAD@ @SECURITY@ @NODE@"), "-5 1234567 0 110 3");
  EXPECT_EQ(Value("@CPSUP@ @CPSDOWN@"), "1800 2000");
  EXPECT_EQ(Value("@UPBYTES@ @UPFILES@ @DLFILES@"), "1048576 12 -3");
}

TEST_F(DataMacroTest, TimeAndDateAreEightCharacters) {
  // The fixed clock makes the output predictable, and its single-digit hour, minute, second, month
  // and day show that each is padded to two digits.
  pc::SetClock(pc::DateTime{2005, 3, 7, 1, 9, 5, 4, 0}, false);
  EXPECT_EQ(Value("@TIME@|@DATE@"), "09:05:04|03-07-05");
  // LastLength 8: :B10 puts two blanks before the value.
  EXPECT_EQ(Value("@TIME:B10@"), "  09:05:04");
  // Undoes SetClock, so that the fixed time does not carry over into later tests.
  pc::ResetClock();
}

}  // namespace

}  // namespace molvan
