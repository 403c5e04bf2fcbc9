// The door author's output as the caller gets it: UTF-8 text in code page
// 437, markup expanded, formatted arguments as text, long lines whole,
// display files paged.
#include "kit/facade/print.h"

#include <string>

#include "kit/facade/facade_fixture.h"

namespace molvan {

namespace {

using facade_test::FacadeTest;
using ::testing::HasSubstr;
using ::testing::Not;

struct TextCase {
  const char* name;
  std::string utf8;
  std::string sent;  // the bytes the caller gets, before the line end
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PrintTextTest : public FacadeTest, public ::testing::WithParamInterface<TextCase> {};

// Regression: PrintLine("─é") showed "ΓöÇ├⌐", its UTF-8 bytes read as code
// page 437.
TEST_P(PrintTextTest, UTF8GoesAsCodePage437) {
  const TextCase& c = GetParam();
  PrintLine(c.utf8);
  EXPECT_EQ(Bytes(), c.sent + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintTextTest,
    ::testing::Values(TextCase{"BoxAndAccent", "─é", "\xC4\x82"},
                      TextCase{"Ascii", "plain text", "plain text"},
                      TextCase{"NotInTheCodePage", "5 €", "5 ?"},
                      // Its byte 1 would be the pause code.
                      TextCase{"PictureOfAControlByte", "☺", "?"},
                      TextCase{"MalformedBytes", "a\xC3(b\xFF", "a?(b?"},
                      TextCase{"CutShortAtTheEnd", "ok\xE2\x94", "ok??"},
                      TextCase{"ColourCode", "@X0Ehi", "\x1b[1;33;40mhi"},
                      TextCase{"Macro", "@USERNAME@!", "Ann Caller!"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(FacadeTest, StdStringAndStringViewGoAsText) {
  const std::string s = "Jürgen";
  Print(s);
  PrintLine(std::string_view(" Müller"));
  EXPECT_EQ(Seen(), "Jürgen Müller\n");
}

TEST_F(FacadeTest, ALineFeedEndsALine) {
  Root->Session->LineCount = 1;
  PrintLine("one\ntwo\r\nthree");
  Print("four\nfive");
  EXPECT_EQ(Seen(), "one\ntwo\nthree\nfour\nfive");
  EXPECT_EQ(Root->Session->LineCount, 5);  // four line ends counted
}

// The arguments are text: markup in them shows as it is.
TEST_F(FacadeTest, FormattedArgumentsShowAsText) {
  PrintLine("@X0E{}@X07 wrote {} lines", "@HANGUP@ @X4FRed", 42);
  const std::string sent = Bytes();
  EXPECT_EQ(sent, "\x1b[1;33;40m@HANGUP@ @X4FRed\x1b[0;37;40m wrote 42 lines\r\n");
  EXPECT_TRUE(PortCarrier()) << "the caller's name hung nobody up";
}

TEST_F(FacadeTest, FormattedArgumentsOfEveryKind) {
  const std::string name = "Chloé";
  const char* town = "Lyon";
  PrintLine("{:<7}|{:>6}|{:5.2f}|{:{}}|{}|{}|{}", name, town, 3.14159, 7, 3, 'c', true, std::string_view("sv"));
  EXPECT_EQ(Seen(), "Chloé  |  Lyon| 3.14|  7|c|true|sv\n");
}

TEST_F(FacadeTest, ControlCharactersOfAnArgumentShowAsQuestionMarks) {
  PrintLine("[{}]", std::string("a\x1b[2Jb\x07"));
  EXPECT_EQ(Bytes(), "[a?[2Jb?]\r\n");
}

TEST_F(FacadeTest, AMarkupArgumentIsMarkup) {
  PrintLine("{}red{}", Markup("@X0C"), Markup("@X07"));
  EXPECT_EQ(Bytes(), "\x1b[1;31;40mred\x1b[0;37;40m\r\n");
}

TEST_F(FacadeTest, ALineFeedInTheFormatEndsALine) {
  PrintLine("{}\n{}", "one", "two");
  EXPECT_EQ(Seen(), "one\ntwo\n");
}

// A line longer than the kit's 255-character texts goes whole, its colour
// codes and macros never cut in two.
TEST_F(FacadeTest, ALongLineGoesWhole) {
  std::string line, expect;
  for (int i = 0; i < 40; ++i) {
    line += "@X0Eword@X07 @USERNAME@ ";
    expect += "word Ann Caller ";
  }
  PrintLine(line);
  EXPECT_EQ(Seen(), expect + "\n");
}

TEST(MarkupPieces, CutsAtABlankOrBeforeACode) {
  // Blanks: each piece ends with its last blank.
  const std::string words(200, 'w');
  std::string text = words + " " + words + " " + words;
  std::vector<std::string_view> pieces = MarkupPieces(text);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], words + " ");
  EXPECT_EQ(pieces[2], words);
  // No blank: before the last "@" near the cut.
  text = std::string(250, 'x') + "@X0E" + std::string(100, 'y');
  pieces = MarkupPieces(text);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(250, 'x'));
  EXPECT_EQ(pieces[1].substr(0, 4), "@X0E");
  for (std::string_view p : MarkupPieces(std::string(600, 'z'))) EXPECT_LE(p.size(), 255u);
}

TEST_F(FacadeTest, ShowFileIsPagedAndLeavesTheDoorsPagingAsItWas) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back("line " + std::to_string(i));
  WriteFile("NEWS.ASC", lines);
  DropInfo.Graphics = "ASC";
  Paging(false);
  CallerTypes("\r");  // the page end: go on
  EXPECT_TRUE(ShowFile("NEWS"));  // a bare name: the caller's display directory
  const std::string seen = Seen();
  EXPECT_THAT(seen, HasSubstr("MORE"));
  EXPECT_THAT(seen, HasSubstr("line 30\n"));  // and a line end after the last line
  EXPECT_FALSE(Root->Session->PagingOn);
  EXPECT_FALSE(ShowFile(dir.file("NONE")));
  EXPECT_EQ(Seen(), "");
}

}  // namespace

}  // namespace molvan
