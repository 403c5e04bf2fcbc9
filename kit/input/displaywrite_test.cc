// Display files written from lines of pieces, shown with ShowFile: the
// caller and the local screen get what PrintLinePieces gives them.
#include "kit/output/displaywrite.h"
#include "kit/output/pieces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/display.h"
#include "kit/output/ansi.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "pc/keyboard/keyboard.h"
#include "pc/line/loopback.h"
#include "pc/video/console.h"
#include "tests/support/loopback_port.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

namespace {

const std::string E = "\x1b";

struct Piece {
  bool literal;
  std::string text;
};
Piece M(std::string s) { return {false, std::move(s)}; }
Piece L(std::string s) { return {true, std::move(s)}; }
using Line = std::vector<Piece>;

std::vector<OutputPiece> Pieces(const Line& line) {
  std::vector<OutputPiece> out;
  for (const Piece& p : line) out.push_back(p.literal ? LiteralPiece(p.text) : MarkupPiece(p.text));
  return out;
}

// Names that read as markup, each after a colour and before more text.
const char* const kMarkupNames[] = {
    "@HANGUP@", "@hangup@", "@X4FRed Baron@X07", "@x1f", "@CLS@", "@cls@ x", "@PAUSE@", "@DELAY@@ENTER@",
    "@USERNAME:A20@", "@NAME@:B9@", "@:A5@", "@@:b5@", "a@:A5@", "@@X1F", "@GOTOXY:1,1@", "@MCI1:A5@",
    "@", "x@", "@@", "@@@", "@UP@@DOWN@@LEFT@", "Bob@Home", "@1:A5@",
};

// A line of 300 characters of would-be markup, so that ShowFile's pieces
// end at every kind of place among the breaks.
std::string Dense() {
  std::string s;
  while (s.size() < 300) s += "@X@:A@@H@:b@N@";
  return s;
}

struct Case {
  const char* name;
  std::vector<Line> lines;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"ReportRows", {
      {M("@CLS@@X01                       The Top @X0515@X01 Best Message Writers!")},
      {M("@X07  1@X01. @X0E"), L("@HANGUP@"), M(" @X07"), L("Springfield @CLS@ Gotcha"), M(" @X03   1.200")},
      {M("@X07  2@X01. @X06"), L("@X4FRed Baron@X07"), M(" @X07"), L("Lyon"), M(" @X03     900")},
      {M("@X03   Total: @X06[@X07  2.100@X06]@X07")},
  }});
  Case names{"MarkupLikeNames", {}};
  for (const char* n : kMarkupNames) names.lines.push_back({M("@X0E"), L(n), M(" @X07|"), L(n), M("@X03:A")});
  cases.push_back(names);
  cases.push_back({"ControlCharacters", {{M("@X0E"), L(E + "[2J\x01" "bell\x07\x1a" "end\x7f"), M("@X07.")}}});
  cases.push_back({"NoColourBeforeTheName", {{L("@X1F@HANGUP@"), M(" plain")}}});
  Case dense{"PiecesEndAmongTheBreaks", {}};
  for (int shift = 0; shift < 8; ++shift)
    dense.lines.push_back({M("@X0B"), L(std::string(size_t(shift), '-')), L(Dense()), M("@X07")});
  cases.push_back(dense);
  return cases;
}

class DisplayWriteTest : public ::testing::TestWithParam<std::tuple<Case, const char*>> {
 protected:
  void SetUp() override {
    testing_support::ResetKit();
    CreateSessionObjects();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 38400);
    DropInfo.PageLength = 200;  // no page-end prompt
    Root->Session->LineCount = 1;
  }
  void TearDown() override {
    PortClose();
    pc::LinesReset();
    testing_support::ResetKit();
  }
  std::string Sent() {
    PortFlush();
    return pc::LoopbackTake(loop);
  }
  static void FreshScreen() {
    pc::ConsoleReset(25);
    AnsiReset();
  }
  // Each row's characters, then its attributes in hexadecimal.
  static std::string Screen() {
    std::string s;
    for (int row = 1; row <= 25; ++row) {
      s += testing_support::ScreenRow(row) + "\n";
      for (int col = 1; col <= pc::kScreenColumns; ++col) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", testing_support::ScreenAttr(col, row));
        s += hex;
      }
      s += "\n";
    }
    return s;
  }
  // The caller's screen: what was sent, through the kit's ANSI interpreter.
  static std::string Rendered(const std::string& bytes) {
    FreshScreen();
    AnsiFeedText(bytes);
    return Screen();
  }

  testing_support::ScratchDir dir;
  pc::Line* loop = nullptr;
};

TEST_P(DisplayWriteTest, ShowFileGivesWhatTheDoorPrints) {
  const auto& [c, mode] = GetParam();
  const bool ansi = std::string(mode) == "ANS";
  DropInfo.Graphics = mode;

  FreshScreen();
  for (const Line& line : c.lines) PrintLinePieces(Pieces(line));
  const std::string door = Sent();
  const std::string doorScreen = Screen();

  DisplayFileText file;
  file.Ansi = ansi;
  for (const Line& line : c.lines) DisplayAddLine(file, Pieces(line));
  const std::string bytes = DisplayFileBytes(file);
  ASSERT_TRUE(board::WriteBytes(dir.file(std::string("TOP.") + mode), bytes.data(), bytes.size()));

  FreshScreen();
  Root->Session->PagingOn = false;
  // Keys for any prompt a macro would give, so that a fault fails the test
  // rather than waiting; none may be taken.
  for (int i = 0; i < 8; ++i) pc::KeyboardPush('\r');
  const int room = pc::KeyboardRoom();
  ASSERT_TRUE(ShowFile(Text(dir.path() + "/TOP")));
  PrintLine(Text());  // the last line's end, which a display file leaves to its shower
  const std::string shown = Sent();
  EXPECT_EQ(pc::KeyboardRoom(), room) << "a prompt took a key";
  EXPECT_EQ(Screen(), doorScreen) << "the local screen differs";
  EXPECT_EQ(pc::LoopbackDtrDrops(loop), 0) << "the caller was hung up on";
  EXPECT_TRUE(PortCarrier());
  if (ansi) {
    EXPECT_EQ(Rendered(shown), Rendered(door)) << "the caller's screen differs";
  } else {
    EXPECT_EQ(shown, door) << "a plain-text caller gets other bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DisplayWriteTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Values("ANS", "ASC")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param);
                         });

// The file itself: expanded colours for ANSI only, the screen clear kept as
// the kit's code, CR LF line ends, a final Ctrl-Z; text without "@" as the
// caller receives it.
TEST(DisplayFileFormat, LinesAsTheCallerReceivesThem) {
  testing_support::ResetKit();
  CreateSessionObjects();
  const std::vector<OutputPiece> title = {MarkupPiece("@CLS@@X0ETop"), LiteralPiece(" Ann\tLee ")};
  const std::vector<OutputPiece> row = {MarkupPiece("@X07"), LiteralPiece("Oslo"), MarkupPiece("@X03 1.200")};
  DisplayFileText ans, asc;
  ans.Ansi = true;
  for (auto* f : {&ans, &asc}) {
    DisplayAddLine(*f, title);
    DisplayAddLine(*f, row);
  }
  EXPECT_EQ(DisplayFileBytes(ans), "@CLS@" + E + "[1;33;40mTop Ann?Lee \r\n" + E + "[0;37;40mOslo" + E +
                                       "[0;36;40m 1.200\r\n\x1a");
  EXPECT_EQ(DisplayFileBytes(asc), "@CLS@Top Ann?Lee \r\nOslo 1.200\r\n\x1a");
  EXPECT_EQ(DropInfo.Graphics.size(), 0) << "the caller's mode is left as it was";
  testing_support::ResetKit();
}

}  // namespace

}  // namespace molvan
