/*
 * Checks the report from its inputs to its finished lines: small USERS.DAT, BBS<n>.DAT and
 * LAUREL.INI files go into a scratch directory, the report's functions read them, and the results
 * are compared in the shared TopList, TopCount and ColourScheme or as joined line text. Ranking
 * fills only the first TopCount slots and the row builder walks the same slots, so a test that
 * needs another count sets it before ranking. Failures that end the program run inside RunToExit,
 * which gives the exit code, or -1 when the call returns normally.
 */
#include "door/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/core/session.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using testing_support::ScratchDir;

class ReportTest : public ::testing::Test {
 protected:
  // TopList, TopCount and ColourScheme are globals that outlive a test, so without the reset one
  // test's ranking would be the next one's starting list. After it TopCount is 15, which tests
  // that set no count rely on.
  void SetUp() override {
    testing_support::ResetKit();
    ResetReport();
    FileOpenMode = kModeReadWrite;
  }
  // The slots' names in order, empty slots as "".
  std::vector<std::string> Names() const {
    // The result has TopCount elements, not kMaxTopCount, so the expected lists below must name
    // the empty slots too.
    std::vector<std::string> names;
    for (int p = 0; p < TopCount; ++p) names.push_back(TopList[p].Name.str());
    return names;
  }
  ScratchDir dir;
};

// Calls defaults to 1 so that an entry that was ranked can be told from an untouched slot, whose
// Calls is 0.
TopEntry Entry(const char* name, int32_t messages, int32_t calls = 1) {
  TopEntry e;
  e.Name = name;
  e.Location = "Somewhere";
  e.Messages = messages;
  e.Calls = calls;
  return e;
}

TEST_F(ReportTest, RankingKeepsDescendingOrderAndTheFirstOfEqualCounts) {
  TopCount = 4;
  // Six candidates meet four slots. Eve's 30 is not above Bob's 30, because the comparison is
  // strict, so she passes him and takes slot 2 from Dee, who moves on to slot 3. One of the two
  // tens and Fay's 5 find no room.
  for (auto& e : {Entry("Ann", 10), Entry("Bob", 30), Entry("Cid", 10), Entry("Dee", 20), Entry("Eve", 30),
                  Entry("Fay", 5)})
    InsertRanked(e);
  EXPECT_THAT(Names(), ::testing::ElementsAre("Bob", "Eve", "Dee", "Ann"));
  // The displaced entries keep their own fields.
  EXPECT_EQ(TopList[3].Messages, 10);
  EXPECT_EQ(TopList[3].Calls, 1);
}

TEST_F(ReportTest, CountsOfZeroOrLessNeverEnterAndEmptySlotsStayEmpty) {
  TopCount = 5;
  // An empty slot holds Messages 0 and gives way only to a larger count, so 0 and -7 swap with
  // nothing while 1 and 2 enter.
  for (auto& e : {Entry("Zero", 0), Entry("Neg", -7), Entry("One", 1), Entry("Two", 2)}) InsertRanked(e);
  EXPECT_THAT(Names(), ::testing::ElementsAre("Two", "One", "", "", ""));
  EXPECT_EQ(TopList[2].Messages, 0);
  EXPECT_EQ(TopList[4].Calls, 0);
}

TEST_F(ReportTest, TopCountFromTheSecondArgument) {
  // Values outside the range fall back to 15 rather than to the nearest limit: 31 does not become
  // 30. "12x" is refused whole, not read as 12. "$1E" is hexadecimal for 30, which would be in
  // range, so it is the check for '$' that turns it down.
  struct Case { const char* arg; int16_t count; } cases[] = {
      {"30", 30}, {"1", 1}, {"7", 7}, {"31", 15}, {"0", 15}, {"-5", 15}, {"abc", 15},
      {"", 15},   {"QUICK", 15}, {"12x", 15}, {"$1E", 15},
  };
  for (auto& c : cases) EXPECT_EQ(TopCountFromArgument(c.arg), c.count) << '"' << c.arg << '"';
}

TEST_F(ReportTest, ColourSchemeFromLaurelIni) {
  // The ';' line uses up no slot, so "@X0C" lands in slot 1. The next line is cut to its first
  // four characters, and slots 3 to 12 keep their defaults.
  ASSERT_TRUE(board::WriteLines(dir.file("LAUREL.INI"), {"; the door's colours", "@X0C", "@X0Dxyz"}));
  LoadColourScheme(Text(dir.file("LAUREL.INI")));
  EXPECT_EQ(ColourScheme[0], "@X0C");
  EXPECT_EQ(ColourScheme[1], "@X0D");
  EXPECT_EQ(ColourScheme[2], "@X0E");
  EXPECT_EQ(ColourScheme[11], "@X01");
}

TEST_F(ReportTest, ColourSchemeShortLinesAndMoreThanTwelveEntries) {
  // An empty line is not a comment: it takes slot 2 and blanks that colour. A short line is stored
  // as it is.
  std::vector<std::string> lines = {"@X1", ""};
  for (int i = 0; i < 12; ++i) lines.push_back("@X2" + std::string(1, "0123456789AB"[i]));
  // Written in lower case and loaded in upper case, so the test also needs the file name to be
  // found regardless of case.
  ASSERT_TRUE(board::WriteLines(dir.file("laurel.ini"), lines));
  LoadColourScheme(Text(dir.file("LAUREL.INI")));
  EXPECT_EQ(ColourScheme[0], "@X1");
  EXPECT_EQ(ColourScheme[1], "");
  EXPECT_EQ(ColourScheme[2], "@X20");
  // Two lines come before the "@X2" series, so slot 12 gets its tenth entry, "@X29". Reading stops
  // there, and "@X2A" and "@X2B" are left unread.
  EXPECT_EQ(ColourScheme[11], "@X29");
}

TEST_F(ReportTest, MissingLaurelIniKeepsTheDefaults) {
  // A value that is not the default shows that loading restores the defaults before it looks for
  // the file.
  ColourScheme[0] = "@X44";
  LoadColourScheme(Text(dir.file("LAUREL.INI")));
  EXPECT_EQ(ColourScheme[0], "@X01");
  EXPECT_EQ(ColourScheme[9], "@X05");
}

TEST_F(ReportTest, UserFileSkipsExcludedRecordsAndAnIncompleteLastRecord) {
  std::vector<board::User> users = {
      {"Ann Lee", "Oslo", 50, 5, false},
      {"Top Secret", "Nowhere", 900, 9, true},
      {"Bob Stone", "Lyon", 70, 7, false},
  };
  ASSERT_TRUE(board::WriteUsers(dir.file("USERS.DAT"), users));
  // Half a record after the last whole one: not a record.
  UserRecord half = board::MakeUser({"Half", "Way", 99999, 1, false});
  FILE* f = fopen(dir.file("USERS.DAT").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  // The 500 bytes take in the message count at offset 259 and the exclusion flag at 403, so if the
  // fragment were taken for a record, its 99999 would put it in slot 1.
  fwrite(&half, 1, 500, f);
  fclose(f);
  TopCount = 3;
  RankUserFile(Text(dir.file("USERS.DAT")));
  EXPECT_THAT(Names(), ::testing::ElementsAre("Bob Stone", "Ann Lee", ""));
  EXPECT_EQ(TopList[0].Calls, 7);
  EXPECT_EQ(TopList[0].Location, "Lyon");
}

// Records that cannot enter are passed over without InsertRanked: the list
// must be the one that inserting every record gives (ties with the last
// slot, a full list, counts of 0 and less).
TEST_F(ReportTest, UserFileRanksAsInsertingEveryRecordDoes) {
  std::string error;
  ASSERT_TRUE(board::WriteSyntheticUsers(dir.file("USERS.DAT"), 3000, 7, &error)) << error;
  std::vector<UserRecord> records(3000);
  FILE* f = fopen(dir.file("USERS.DAT").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(records.data(), sizeof(UserRecord), records.size(), f), records.size());
  fclose(f);
  for (int16_t count : {1, 2, 15, 30}) {
    // ResetReport also sets TopCount back to 15, so the count has to be assigned after it, here
    // and before the second ranking.
    ResetReport();
    TopCount = count;
    for (const UserRecord& r : records) {
      if (r.Excluded != 0) continue;
      TopEntry e;
      e.Name = r.Name;
      e.Location = r.Location;
      e.Messages = r.Messages;
      e.Calls = r.Calls;
      InsertRanked(e);
    }
    // A copy, because the second ranking overwrites TopList.
    const auto want = TopList;
    ResetReport();
    TopCount = count;
    RankUserFile(Text(dir.file("USERS.DAT")));
    for (int p = 0; p < count; ++p) {
      EXPECT_EQ(TopList[p].Name, want[p].Name) << "TopCount " << count << ", slot " << p + 1;
      EXPECT_EQ(TopList[p].Location, want[p].Location) << "TopCount " << count << ", slot " << p + 1;
      EXPECT_EQ(TopList[p].Messages, want[p].Messages) << "TopCount " << count << ", slot " << p + 1;
      EXPECT_EQ(TopList[p].Calls, want[p].Calls) << "TopCount " << count << ", slot " << p + 1;
    }
  }
}

TEST_F(ReportTest, EmptyUserFileGivesEmptyRows) {
  ASSERT_TRUE(board::WriteUsers(dir.file("USERS.DAT"), {}));
  RankUserFile(Text(dir.file("USERS.DAT")));
  EXPECT_EQ(Names(), std::vector<std::string>(15, ""));
}

TEST_F(ReportTest, StatisticsStopAtTheFirstMissingFile) {
  ASSERT_TRUE(board::WriteStats(dir.file("BBS1.DAT"), 100, 1000));
  ASSERT_TRUE(board::WriteStats(dir.file("BBS2.DAT"), 20, 200));
  // BBS3.DAT is missing, so this file is never reached. Its figures would show in the sums as 1230
  // messages and 123 calls. WriteStats takes the calls first, then the messages.
  ASSERT_TRUE(board::WriteStats(dir.file("BBS4.DAT"), 3, 30));
  int32_t messages = -1, calls = -1;
  SumStatistics(Text(dir.path()), messages, calls);
  EXPECT_EQ(messages, 1200);
  EXPECT_EQ(calls, 120);
}

TEST_F(ReportTest, NoStatisticsGiveZeroTotals) {
  // Starting from -1 shows that both totals are assigned even when no file is read.
  int32_t messages = -1, calls = -1;
  SumStatistics(Text(dir.path()), messages, calls);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(ReportTest, AStatisticsFileTooShortForItsRecordIsTheReadError) {
  // Five bytes cannot fill the 350-byte record, so the read fails and IoCheck ends the run with
  // 100 before either total is assigned.
  ASSERT_TRUE(board::WriteBytes(dir.file("BBS1.DAT"), "short", 5));
  int32_t messages, calls;
  EXPECT_EQ(testing_support::RunToExit([&] { SumStatistics(Text(dir.path()), messages, calls); }), 100);
}

// The user base and the statistics are only read: write-protected, they
// are read as they are.
TEST_F(ReportTest, WriteProtectedUserAndStatisticsFilesAreRead) {
  ASSERT_TRUE(board::WriteUsers(dir.file("USERS.DAT"), {{"Ann", "Oslo", 7, 3, false}}));
  ASSERT_TRUE(board::WriteStats(dir.file("BBS1.DAT"), 42, 1500));
  // The protection comes after the writing, since the files must first be created with their
  // contents.
  for (const char* name : {"USERS.DAT", "BBS1.DAT"}) chmod(dir.file(name).c_str(), 0444);
  EXPECT_EQ(testing_support::RunToExit([&] { RankUserFile(Text(dir.file("USERS.DAT"))); }), -1);
  EXPECT_EQ(TopList[0].Name, "Ann");
  EXPECT_EQ(TopList[0].Messages, 7);
  int32_t messages = 0, calls = 0;
  EXPECT_EQ(testing_support::RunToExit([&] { SumStatistics(Text(dir.path()), messages, calls); }), -1);
  EXPECT_EQ(messages, 1500);
  EXPECT_EQ(calls, 42);
}

TEST_F(ReportTest, AUserFileThatCannotBeOpenedIsTheRunTimeError) {
  // A directory of that name exists but cannot be opened as a file, which gives error 5 (access
  // denied) rather than 2 (file not found).
  ASSERT_EQ(mkdir(dir.file("USERS.DAT").c_str(), 0755), 0);
  EXPECT_EQ(testing_support::RunToExit([&] { RankUserFile(Text(dir.file("USERS.DAT"))); }), 5);
}

TEST_F(ReportTest, PaddingAndGrouping) {
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("abcdef", 4), "abcd");
  EXPECT_EQ(PadLeft("abc", 5), "  abc");
  EXPECT_EQ(PadLeft("abcdef", 4), "cdef");
  // The sign is set aside before the digits are grouped; counted as a digit, it would turn -999
  // into "-.999". Grouping works on the text, so INT32_MIN is never negated.
  struct Case { int32_t value; const char* text; } cases[] = {
      {0, "0"},          {999, "999"},           {1000, "1.000"},         {1234567, "1.234.567"},
      {12345678, "12.345.678"}, {-1234567, "-1.234.567"}, {-999, "-999"}, {INT32_MIN, "-2.147.483.648"},
  };
  for (auto& c : cases) EXPECT_EQ(GroupThousands(c.value), c.text) << c.value;
  // PadLeft keeps the right-hand end: "12.345.678" has ten characters, and a width of eight drops
  // the leading "12".
  EXPECT_EQ(PadLeft(GroupThousands(12345678), 8), ".345.678");
  EXPECT_EQ(PadLeft(GroupThousands(1234567), 7), "234.567");
  EXPECT_EQ(PadLeft(GroupThousands(1000), 8), "   1.000");
}

// The visible characters of a line: colour codes removed, @CLS@ left out.
std::string Visible(const ReportLine& line) {
  std::string s = JoinedText(line), out;
  // No step in the loop header: a colour code advances by four characters, @CLS@ by five, anything
  // else by one. Joined text no longer tells literal from markup, so a name holding such a code
  // would lose it here, while "@HANGUP@" stays.
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 5, "@CLS@") == 0) i += 5;
    else if (s[i] == '@' && i + 1 < s.size() && (s[i + 1] == 'X' || s[i + 1] == 'x')) i += 4;
    else out += s[i++];
  }
  return out;
}

TEST_F(ReportTest, HeaderLinesAsTheBoardShowsThem) {
  TopCount = 20;
  auto lines = ListHeaderLines();
  ASSERT_EQ(lines.size(), 4u);
  // "@X0520" is the four-character code @X05 followed by the count 20.
  EXPECT_EQ(JoinedText(lines[0]), "@CLS@@X01                       The Top @X0520@X01 Best Message Writers!");
  EXPECT_EQ(JoinedText(lines[1]), "@X07                   - - -------------------------------- - -");
  EXPECT_EQ(JoinedText(lines[2]),
            "@X05 N#  User                    Location                    Messages        Calls");
  EXPECT_EQ(Visible(lines[2]).size(), 78u);
  // Offsets 5, 29 and 57 are where the name, location and message columns begin in the rows, so a
  // changed width must be changed in both places.
  EXPECT_EQ(Visible(lines[2]).find("User"), 5u);
  EXPECT_EQ(Visible(lines[2]).find("Location"), 29u);
  EXPECT_EQ(Visible(lines[2]).find("Messages"), 57u);
  EXPECT_EQ(JoinedText(lines[3]), "@X01" + std::string(79, '-'));
}

TEST_F(ReportTest, RowsLineUpWithTheHeader) {
  TopCount = 2;
  InsertRanked([] {
    TopEntry e = Entry("Bartholomew Featherstonehaugh", 12345678, 4321);
    e.Location = "Llanfairpwllgwyngyll, Wales, UK";
    return e;
  }());
  auto rows = ListRowLines();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(JoinedText(rows[0]),
            "@X07  1@X01. @X0EBartholomew Featherston @X07Llanfairpwllgwyngyll, Wales @X03.345.678   @X07     4.321");
  std::string visible = Visible(rows[0]);
  // The 78 columns are 5 for the number and its dot, 23 for the name, a space, 27 for the
  // location, a space, 8 for the messages, 3 spaces and 10 for the calls.
  EXPECT_EQ(visible.size(), 78u);
  EXPECT_EQ(visible.substr(1, 2), " 1");
  EXPECT_EQ(visible.substr(5, 23), "Bartholomew Featherston");
  EXPECT_EQ(visible.substr(29, 27), "Llanfairpwllgwyngyll, Wales");
  EXPECT_EQ(visible.substr(57, 8), ".345.678");
  EXPECT_EQ(visible.substr(68, 10), "     4.321");
  // Row 2 is an empty slot, in the name colour of later rows.
  EXPECT_EQ(JoinedText(rows[1]), "@X07  2@X01. @X06" + std::string(23, ' ') + " @X07" + std::string(27, ' ') +
                                     " @X03       0   @X07         0");
}

TEST_F(ReportTest, CallerChosenFieldsAreLiteralPieces) {
  TopCount = 1;
  TopEntry e = Entry("@HANGUP@", 5);
  e.Location = "@CLS@@X1F";
  InsertRanked(e);
  auto rows = ListRowLines();
  int literal = 0;
  for (const ReportPiece& p : rows[0]) {
    if (p.literal) {
      ++literal;
      // The fields are padded to their column width, so only their beginning is compared.
      EXPECT_TRUE(p.text.view().starts_with("@HANGUP@") || p.text.view().starts_with("@CLS@@X1F")) << p.text.str();
    } else {
      EXPECT_EQ(p.text.view().find("HANGUP"), std::string_view::npos);
    }
  }
  EXPECT_EQ(literal, 2);
}

TEST_F(ReportTest, TotalsLine) {
  auto lines = TotalsLines(1234567, 2500);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(JoinedText(lines[0]), "@X01" + std::string(79, '-'));
  // The closing @X07 is fixed text, not a slot of the scheme, so the line ends in that colour
  // whatever LAUREL.INI says.
  EXPECT_EQ(JoinedText(lines[1]),
            "@X03   Total Messages Posted: @X06[@X07234.567@X06] @X05<-=( )=-> @X03Total System Calls: "
            "@X06[@X07  2.500@X06]@X07");
}

}  // namespace

namespace {

TEST_F(ReportTest, TheSampleBoardRanksAsItsUsersSay) {
  std::ifstream in(std::string(MOLVAN_SOURCE_DIR) + "/tools/sample/board.json");
  ASSERT_TRUE(in);
  std::string error;
  ASSERT_TRUE(board::WriteBoard(nlohmann::json::parse(in), dir.path(), &error)) << error;
  // Maps drive C: to the scratch directory, so the DOS path below leads to the board just written
  // there.
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  RankUserFile("C:\\BBS\\MAIN\\USERS.DAT");
  auto rows = ListRowLines();
  ASSERT_EQ(rows.size(), 15u);
  // Padding counts bytes, and CP437 has one byte per character where UTF-8 needs two for "ü".
  // Names are therefore converted before they are padded, or "Jürgen Hoffmann" would come out one
  // column short.
  auto cp437 = [](const char* utf8) {
    std::string s, error;
    EXPECT_TRUE(board::Utf8ToCp437(utf8, &s, &error)) << error;
    return s;
  };
  // Ties keep the order of the user base (Chloé before Kwame); the excluded
  // users with the highest counts are not there.
  auto padded = [&](const char* utf8, int width) { return PadRight(Text(cp437(utf8)), width).str(); };
  EXPECT_EQ(JoinedText(rows[0]), "@X07  1@X01. @X0E" + padded("Jürgen Hoffmann", 23) + " @X07" +
                                     padded("München, Germany", 27) + " @X03   4.210   @X07     1.893");
  EXPECT_EQ(Visible(rows[1]).substr(5, 23), padded("Chloé Dubois", 23));
  EXPECT_EQ(Visible(rows[2]).substr(5, 23), padded("Kwame Mensah", 23));
  EXPECT_EQ(Visible(rows[5]).substr(5, 23), padded("@HANGUP@", 23));
  for (const ReportLine& row : rows) EXPECT_EQ(Visible(row).size(), 78u);
}

}  // namespace
