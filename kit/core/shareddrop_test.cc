/*
 * Feeds small in-memory drop files to the parser and compares the fields or the fault that come
 * back. One complete file per format is kept as a list of lines; helpers copy it, change or cut
 * lines, and join the result into file content. One table of cases expects success and runs a
 * check on the filled SharedDrop, a second expects failure with an exact line and message. The
 * plain tests at the end cover telling the format and the node from a path, and the format from
 * content. The base lists are shared, so a value changed there also changes what many cases must
 * expect.
 */
#include "kit/core/shareddrop.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace molvan {

namespace {

// Lines joined with CR LF, as boards write them.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string s;
  // The last line gets its CR LF as well, so an empty last field is still a line that exists. The
  // bad cases rely on this: an empty line is reported as empty, a line cut off the list as
  // missing.
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}
// Same join with a bare LF, used for some cases of every format so that both line ends are covered
// without a second set of files.
std::string Lf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The three files as a Linux board of today wrote them.
const std::vector<std::string> kDoor32 = {"2", "-1", "115200", "Harness BBS", "2", "Test Caller",
                                          "tester", "30", "546", "1", "1"};
const std::vector<std::string> kDoorSys = {
    "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "Test Caller", "Testville, TS", "123-456-7890",
    "123-456-7890", "NOPE", "30", "1", "12/25/26", "15360", "256", "GR", "25", "N", "1,2,3,4,5,6,7", "1",
    "01/01/99", "2", "Z", "0", "0", "0", "999999", "01/01/70", "X:\\MAIN\\", "X:\\GEN\\", "Sam Sysop", "tester",
    "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "08:19", "08:19", "9999", "0", "0", "0", "None", "0", "0"};
const std::vector<std::string> kDorInfo = {"Harness BBS", "Sam", "Sam", "COM1", "57600", "0", "tester",
                                           "tester", "Testville, TS", "2", "30", "546", "-1"};

// kDoorSys with line k (from 1) replaced.
std::vector<std::string> With(std::vector<std::string> lines, int k, const std::string& value) {
  // A k past the end grows the list, and the lines in between become empty strings, which are
  // empty lines in the file and not missing ones.
  if (int(lines.size()) < k) lines.resize(size_t(k));
  // k counts from 1, as the line numbers in the format notes and in SharedDropError do, so it must
  // be at least 1. The list came in by value: the shared base list stays as it is, and calls can
  // be nested to change several lines.
  lines[size_t(k - 1)] = value;
  return lines;
}
// Cuts the copy after line n, to act as a board that writes fewer lines. n must not exceed the
// length of the list, or resize would add empty lines instead.
std::vector<std::string> FirstLines(std::vector<std::string> lines, size_t n) {
  lines.resize(n);
  return lines;
}

// One file that must parse. The name becomes part of the test name, so it must be unique in the
// table and made of letters, digits or underscores. dorInfoNode stands last with a default so that
// cases without a node from the file name can leave it out.
struct GoodCase {
  const char* name;
  SharedDropFormat format;
  std::string content;
  std::function<void(const SharedDrop&)> check;
  int dorInfoNode = 0;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GoodCase. Without it a failing case would be printed as raw bytes, as the struct has no other
// printer.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: it ties the parameter type to the suite name that TEST_P and the instantiation
// below share.
class SharedDropGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(SharedDropGoodTest, ReadsTheFields) {
  const GoodCase& c = GetParam();
  SharedDrop d;
  SharedDropError e;
  // ASSERT and not EXPECT, so that the check never runs on a drop the parser gave up on. The
  // parser's own line and message are printed to show why a good file was refused.
  ASSERT_TRUE(ParseSharedDrop(c.format, c.content, d, e, c.dorInfoNode)) << "line " << e.line << ": " << e.message;
  // An EXPECT that fails inside the lambda still counts against the running test and reports its
  // own source line, which leads straight to the field.
  c.check(d);
}

// Most entries alter one or two lines of a base list, so a failure points at those lines. The last
// lambda builds the test name from the case name in place of a running number, which keeps names
// stable when a case is inserted.
INSTANTIATE_TEST_SUITE_P(
    Formats, SharedDropGoodTest,
    ::testing::Values(
        GoodCase{"Door32AsABoardWroteIt", SharedDropFormat::Door32, CrLf(kDoor32),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Telnet);
                   EXPECT_EQ(d.handle, -1);
                   EXPECT_EQ(d.baud, 115200);
                   EXPECT_EQ(d.boardName, "Harness BBS");
                   EXPECT_EQ(d.realName, "Test Caller");
                   EXPECT_EQ(d.userName, "tester");
                   EXPECT_EQ(d.security, 30);
                   EXPECT_EQ(d.secondsLeft, 546 * 60);
                   EXPECT_TRUE(d.ansi);
                   EXPECT_EQ(d.node, 1);
                   EXPECT_EQ(d.pageLength, 24);
                   EXPECT_FALSE(d.pageLengthGiven) << "DOOR32.SYS has no page length";
                 }},
        GoodCase{"Door32WithBareLineFeeds", SharedDropFormat::Door32, Lf(With(With(kDoor32, 2, "7"), 11, "3")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.handle, 7);
                   EXPECT_EQ(d.node, 3);
                   EXPECT_EQ(d.userName, "tester");
                 }},
        GoodCase{"Door32LocalPlainText", SharedDropFormat::Door32, CrLf(With(With(kDoor32, 1, "0"), 10, "0")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Local);
                   EXPECT_FALSE(d.ansi);
                 }},
        GoodCase{"Door32AvatarAndRipCountAsAnsi", SharedDropFormat::Door32, CrLf(With(kDoor32, 10, "3")),
                 [](const SharedDrop& d) { EXPECT_TRUE(d.ansi); }},
        GoodCase{"Door32SerialUsesCom1", SharedDropFormat::Door32, CrLf(With(kDoor32, 1, "1")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Serial);
                   EXPECT_EQ(d.comPort, 1);
                 }},
        GoodCase{"Door32WithoutEmulationAndNode", SharedDropFormat::Door32, CrLf(FirstLines(kDoor32, 9)),
                 [](const SharedDrop& d) {
                   EXPECT_FALSE(d.ansi) << "plain text unless the file says ANSI";
                   EXPECT_EQ(d.node, 1);
                 }},
        GoodCase{"Door32EmptyHandleTakesTheRealName", SharedDropFormat::Door32, CrLf(With(kDoor32, 7, "")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.userName, "Test Caller"); }},
        GoodCase{"Door32WithAByteOrderMark", SharedDropFormat::Door32, "\xEF\xBB\xBF" + CrLf(kDoor32),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Telnet);
                   EXPECT_EQ(d.node, 1);
                 }},
        GoodCase{"DoorSysWithCarriageReturnsOnly", SharedDropFormat::DoorSys,
                 [] {
                   // No helper joins with a bare CR, so a lambda called on the spot builds the
                   // content. With no LF in the file, the parser must fall back to CR or it would
                   // see one long line.
                   std::string s;
                   for (const std::string& l : kDoorSys) s += l + "\r";
                   return s;
                 }(),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.comPort, 1);
                   EXPECT_EQ(d.userName, "Test Caller");
                   EXPECT_EQ(d.secondsLeft, 15360);
                   EXPECT_EQ(d.sysopName, "Sam Sysop");
                 }},
        GoodCase{"Door32EndsAtCtrlZ", SharedDropFormat::Door32, CrLf(kDoor32) + "\x1A garbage\0\0",
                 [](const SharedDrop& d) { EXPECT_EQ(d.node, 1); }},
        GoodCase{"Door32BlanksAroundNumbers", SharedDropFormat::Door32, CrLf(With(kDoor32, 9, "  20 ")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.secondsLeft, 1200); }},
        GoodCase{"Door32ControlCharactersDropped", SharedDropFormat::Door32,
                 CrLf(With(kDoor32, 7, "te\x1b[2Jst\x07" "er")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.userName, "te[2Jster"); }},
        GoodCase{"Door32MacrosStayText", SharedDropFormat::Door32, CrLf(With(kDoor32, 7, "@HANGUP@")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.userName, "@HANGUP@"); }},
        GoodCase{"DoorSysAsABoardWroteIt", SharedDropFormat::DoorSys, CrLf(kDoorSys),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Serial);
                   EXPECT_EQ(d.comPort, 1);
                   EXPECT_EQ(d.baud, 57600);
                   EXPECT_EQ(d.node, 1);
                   EXPECT_EQ(d.realName, "Test Caller");
                   EXPECT_EQ(d.userName, "Test Caller") << "the full name of line 10";
                   EXPECT_EQ(d.alias, "tester") << "line 36";
                   EXPECT_EQ(d.location, "Testville, TS");
                   EXPECT_EQ(d.phone, "123-456-7890");
                   EXPECT_EQ(d.security, 30);
                   EXPECT_EQ(d.calls, 1);
                   EXPECT_EQ(d.lastDateOn, "12-25-26");
                   EXPECT_EQ(d.secondsLeft, 15360);
                   EXPECT_TRUE(d.ansi);
                   EXPECT_EQ(d.pageLength, 25);
                   EXPECT_TRUE(d.pageLengthGiven);
                   EXPECT_EQ(d.conference, 1);
                   EXPECT_EQ(d.sysopName, "Sam Sysop");
                 }},
        GoodCase{"DoorSysLockedRateAsYesOrNo", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 5, "N")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.baud, 57600); }},
        GoodCase{"DoorSysLocal", SharedDropFormat::DoorSys, CrLf(With(With(kDoorSys, 1, "COM0:"), 2, "0")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.line, DropLine::Local); }},
        GoodCase{"DoorSysPlainText", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 20, "NG")),
                 [](const SharedDrop& d) { EXPECT_FALSE(d.ansi); }},
        GoodCase{"DoorSysFourDigitYearWithDashes", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 17, "01-31-2026")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.lastDateOn, "01-31-26"); }},
        GoodCase{"DoorSysDateThatIsNone", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 17, "never")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.lastDateOn, ""); }},
        GoodCase{"DoorSysMinutesWhenSecondsEmpty", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 18, "")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.secondsLeft, 256 * 60); }},
        // Synchronet writes its 8-character chat handle on line 36.
        GoodCase{"DoorSysChatHandleIsNoName", SharedDropFormat::DoorSys,
                 Lf(With(With(kDoorSys, 10, "Luke Walker"), 36, "Skywalke")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.userName, "Luke Walker");
                   EXPECT_EQ(d.alias, "Skywalke");
                 }},
        GoodCase{"DoorSysWithoutAlias", SharedDropFormat::DoorSys, CrLf(FirstLines(kDoorSys, 21)),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.userName, "Test Caller");
                   EXPECT_EQ(d.alias, "");
                   EXPECT_EQ(d.sysopName, "");
                   EXPECT_EQ(d.pageLength, 25);
                 }},
        GoodCase{"DoorSysWithoutGraphicsAndPageLength", SharedDropFormat::DoorSys, CrLf(FirstLines(kDoorSys, 19)),
                 [](const SharedDrop& d) {
                   EXPECT_FALSE(d.ansi);
                   EXPECT_EQ(d.pageLength, 24);
                   EXPECT_FALSE(d.pageLengthGiven);
                 }},
        GoodCase{"DoorSysPageLengthZero", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 21, "0")),
                 [](const SharedDrop& d) {
                   // 0 lies outside 1 to 255 but counts as "not given", unlike a node out of
                   // range, which is a fault.
                   EXPECT_EQ(d.pageLength, 24);
                   EXPECT_FALSE(d.pageLengthGiven) << "0 gives none";
                 }},
        GoodCase{"DoorSysComPortWithoutColon", SharedDropFormat::DoorSys, Lf(With(kDoorSys, 1, "com2")),
                 [](const SharedDrop& d) { EXPECT_EQ(d.comPort, 2); }},
        GoodCase{"DorInfoAsABoardWroteIt", SharedDropFormat::DorInfo, CrLf(kDorInfo),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.boardName, "Harness BBS");
                   EXPECT_EQ(d.sysopName, "Sam");
                   EXPECT_EQ(d.line, DropLine::Serial);
                   EXPECT_EQ(d.comPort, 1);
                   EXPECT_EQ(d.baud, 57600);
                   EXPECT_EQ(d.userName, "tester") << "a one-word name shown once";
                   EXPECT_EQ(d.location, "Testville, TS");
                   EXPECT_TRUE(d.ansi) << "graphics 2";
                   EXPECT_EQ(d.security, 30);
                   EXPECT_EQ(d.secondsLeft, 546 * 60);
                   // dorInfoNode was left at 0, and a value below 1 means node 1. The last case
                   // passes 4 and must get 4 back, as no line of the file holds a node.
                   EXPECT_EQ(d.node, 1);
                 }},
        GoodCase{"DorInfoLongFirstAndLastNamesKeepToALine", SharedDropFormat::DorInfo,
                 CrLf(With(With(kDorInfo, 7, std::string(200, 'A')), 8, std::string(200, 'B'))),
                 [](const SharedDrop& d) {
                   // 200 letters, a space and 200 letters make 401 characters, although each line
                   // is within the limit. The joined name is cut to 255: all of the first name,
                   // the space and 54 characters of the last.
                   EXPECT_EQ(d.userName.size(), 255u);
                   EXPECT_EQ(d.userName.substr(0, 201), std::string(200, 'A') + " ");
                   EXPECT_EQ(d.sysopName, "Sam");
                 }},
        GoodCase{"DorInfoTwoNamesAndBaudSettings", SharedDropFormat::DorInfo,
                 Lf(With(With(With(kDorInfo, 5, "38400 BAUD,N,8,1"), 8, "Caller"), 10, "1")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.userName, "tester Caller");
                   // The line reads "38400 BAUD,N,8,1": the leading number counts and the settings
                   // after it are ignored. A line with no number in front, such as "FAST", is a
                   // fault.
                   EXPECT_EQ(d.baud, 38400);
                   EXPECT_TRUE(d.ansi) << "graphics 1";
                 }},
        GoodCase{"DorInfoLocalPlainWithoutFossilLine", SharedDropFormat::DorInfo,
                 CrLf(With(With(With(FirstLines(kDorInfo, 12), 4, "COM0"), 5, "0 BAUD"), 10, "0")),
                 [](const SharedDrop& d) {
                   EXPECT_EQ(d.line, DropLine::Local);
                   EXPECT_FALSE(d.ansi);
                 }},
        GoodCase{"DorInfoNodeFromTheFileName", SharedDropFormat::DorInfo, CrLf(kDorInfo),
                 [](const SharedDrop& d) { EXPECT_EQ(d.node, 4); }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// One file that must be refused. content is a std::string so that it can carry NUL bytes, and
// message is the full text expected, compared exactly, so rewording a parser message means
// changing it here too.
struct BadCase {
  const char* name;
  SharedDropFormat format;
  std::string content;
  int line;
  const char* message;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class SharedDropBadTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(SharedDropBadTest, NamesTheLineAtFault) {
  const BadCase& c = GetParam();
  SharedDrop d;
  SharedDropError e;
  // EXPECT throughout, so that a wrong result still shows the line and message that came with it.
  EXPECT_FALSE(ParseSharedDrop(c.format, c.content, d, e));
  EXPECT_EQ(e.line, c.line);
  EXPECT_EQ(e.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SharedDropBadTest,
    ::testing::Values(
        BadCase{"Empty", SharedDropFormat::Door32, "", 0, "is empty"},
        BadCase{"OnlyCtrlZ", SharedDropFormat::DoorSys, "\x1A", 0, "is empty"},
        BadCase{"Door32TooFewLines", SharedDropFormat::Door32, CrLf(FirstLines(kDoor32, 5)), 7,
                "the caller's handle is missing"},
        BadCase{"Door32NoTimeLeft", SharedDropFormat::Door32, CrLf(FirstLines(kDoor32, 8)), 9,
                "the time left is missing"},
        BadCase{"Door32EmptyTimeLeft", SharedDropFormat::Door32, CrLf(With(kDoor32, 9, "")), 9,
                "the time left is empty"},
        BadCase{"Door32TimeAsText", SharedDropFormat::Door32, CrLf(With(kDoor32, 9, "lots")), 9,
                "the time left is not a number (\"lots\")"},
        BadCase{"Door32CommTypeOutOfRange", SharedDropFormat::Door32, CrLf(With(kDoor32, 1, "5")), 1,
                "the comm type is not 0, 1 or 2"},
        BadCase{"Door32HandleAsText", SharedDropFormat::Door32, CrLf(With(kDoor32, 2, "socket")), 2,
                "the comm handle is not a number (\"socket\")"},
        BadCase{"Door32NoNames", SharedDropFormat::Door32, CrLf(With(With(kDoor32, 6, ""), 7, " ")), 7,
                "the caller's handle is empty"},
        BadCase{"Door32NodeOutOfRange", SharedDropFormat::Door32, CrLf(With(kDoor32, 11, "300")), 11,
                "the node number is not 1 to 225"},
        BadCase{"Door32OverLongLine", SharedDropFormat::Door32, CrLf(With(kDoor32, 6, std::string(300, 'x'))), 6,
                "the line is longer than 255 characters"},
        BadCase{"BinaryFile", SharedDropFormat::Door32, std::string("2\r\n\x7f" "ELF\0\0\x01", 10), 2,
                "the line holds a NUL byte: this is no text file"},
        BadCase{"DoorSysBadPort", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 1, "LPT1:")), 1,
                "the port is not COM0 to COM8 (\"LPT1:\")"},
        BadCase{"DoorSysNodeAsText", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 4, "one")), 4,
                "the node number is not a number (\"one\")"},
        BadCase{"DoorSysTooShortForTheName", SharedDropFormat::DoorSys, CrLf(FirstLines(kDoorSys, 9)), 10,
                "the caller's name is missing"},
        BadCase{"DoorSysNoTime", SharedDropFormat::DoorSys, CrLf(FirstLines(kDoorSys, 17)), 19,
                "the minutes left is missing"},
        BadCase{"DoorSysSecondsAsText", SharedDropFormat::DoorSys, CrLf(With(kDoorSys, 18, "15 min")), 18,
                "the seconds left is not a number (\"15 min\")"},
        BadCase{"DorInfoTooFewLines", SharedDropFormat::DorInfo, CrLf(FirstLines(kDorInfo, 11)), 12,
                "the minutes left is missing"},
        BadCase{"DorInfoBaudAsText", SharedDropFormat::DorInfo, CrLf(With(kDorInfo, 5, "FAST")), 5,
                "the baud rate is not a number (\"FAST\")"},
        BadCase{"DorInfoGraphicsAsText", SharedDropFormat::DorInfo, CrLf(With(kDorInfo, 10, "ANSI")), 10,
                "the graphics mode is not a number (\"ANSI\")"},
        BadCase{"DorInfoNoName", SharedDropFormat::DorInfo, CrLf(With(With(kDorInfo, 7, ""), 8, "")), 7,
                "the caller's name is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// format matters only when known is true; the rows that must fail carry Door32 as a filler.
struct NameCase {
  const char* path;
  bool known;
  SharedDropFormat format;
};

// The refused names mark the limits: four characters after DORINFO, a character that is neither
// letter nor digit, and DOOR32.SYS as a directory instead of the last component. A backslash must
// separate components too, even on a system that uses slashes.
TEST(SharedDropFormatTest, TheFileNameSaysTheFormatInAnyCase) {
  const NameCase cases[] = {
      {"/bbs/node3/DOOR32.SYS", true, SharedDropFormat::Door32},
      {"/bbs/node3/door32.sys", true, SharedDropFormat::Door32},
      {"DOOR.SYS", true, SharedDropFormat::DoorSys},
      {"C:\\BBS\\Door.Sys", true, SharedDropFormat::DoorSys},
      {"/bbs/DORINFO1.DEF", true, SharedDropFormat::DorInfo},
      {"/bbs/dorinfo12.def", true, SharedDropFormat::DorInfo},
      {"/bbs/DORINFO.DEF", true, SharedDropFormat::DorInfo},
      {"/bbs/DORINFOa.DEF", true, SharedDropFormat::DorInfo},
      {"/bbs/node3/dropfile", false, SharedDropFormat::Door32},
      {"/bbs/DORINFO1234.DEF", false, SharedDropFormat::Door32},
      {"/bbs/DORINFO-.DEF", false, SharedDropFormat::Door32},
      {"/bbs/DOOR32.SYS/other", false, SharedDropFormat::Door32},
  };
  for (const NameCase& c : cases) {
    SharedDropFormat f = SharedDropFormat::Door32;
    EXPECT_EQ(SharedDropFormatFromName(c.path, f), c.known) << c.path;
    // After a false result the format is not looked at, so the detector is free to leave it as it
    // was.
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.path;
    }
  }
}

// Nodes 1 to 9 are DORINFO1.DEF to DORINFO9.DEF on every board; beyond,
// ENiGMA½ writes DORINFO0.DEF for 10 and DORINFOa.DEF on from 11, and
// Synchronet the node in hexadecimal (DORINFOA.DEF for 10, DORINFO10.DEF
// for 16): the name alone cannot tell.
TEST(SharedDropFormatTest, DorInfoNamesGiveNodesOneToNineOnly) {
  // Three kinds of result: a node, 0 for a path that is no DORINFO name, and the ambiguous mark
  // for a valid name with no certain node. Callers must test for the mark: handed on to
  // ParseSharedDrop as it is, -1 would quietly become node 1.
  const std::pair<const char*, int> cases[] = {
      {"/bbs/DORINFO1.DEF", 1},       {"dorinfo9.def", 9},           {"/bbs/DORINFO.DEF", 1},
      {"/bbs/DORINFO0.DEF", kDorInfoNodeAmbiguous},  {"/bbs/DORINFOa.DEF", kDorInfoNodeAmbiguous},
      {"/bbs/DORINFOA.DEF", kDorInfoNodeAmbiguous},  {"/bbs/DORINFO10.DEF", kDorInfoNodeAmbiguous},
      {"/bbs/DORINFO12.DEF", kDorInfoNodeAmbiguous}, {"/bbs/DOOR.SYS", 0},
      {"/bbs/DORINFO1.TXT", 0},
  };
  for (const auto& [path, node] : cases) EXPECT_EQ(DorInfoNodeFromName(path), node) << path;
}

TEST(SharedDropFormatTest, TheContentSaysTheFormatWhereTheNameDoesNot) {
  SharedDropFormat f;
  // f has no value until a call succeeds, so ASSERT stops the test before an unset f is compared.
  ASSERT_TRUE(SharedDropFormatFromContent(CrLf(kDoorSys), f));
  EXPECT_EQ(f, SharedDropFormat::DoorSys);
  ASSERT_TRUE(SharedDropFormatFromContent(CrLf(kDorInfo), f));
  EXPECT_EQ(f, SharedDropFormat::DorInfo);
  ASSERT_TRUE(SharedDropFormatFromContent(Lf(kDoor32), f));
  EXPECT_EQ(f, SharedDropFormat::Door32);
  EXPECT_FALSE(SharedDropFormatFromContent("hello\r\nworld\r\n", f));
  // Empty content is simply not recognised; the "is empty" fault comes from ParseSharedDrop.
  EXPECT_FALSE(SharedDropFormatFromContent("", f));
}

}  // namespace

}  // namespace molvan
