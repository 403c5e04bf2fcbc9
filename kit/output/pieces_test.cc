/*
 * Prints lines mixed from markup and literal pieces through PrintPieces and PrintLinePieces, then
 * reads back the screen rows, the attributes and the capture text. Captured() has text to show
 * only once StartCapture has run, so the tests that compare it begin with that call.
 */
#include <string>

#include "kit/output/output.h"
#include "kit/output/output_fixture.h"
#include "kit/output/pieces.h"

namespace molvan {

namespace {

using PiecesTest = OutputTest;
using testing_support::ScreenAttr;
const std::string E = "\x1b";

TEST_F(PiecesTest, LiteralPiecesAreNotMarkup) {
  StartCapture();
  DropInfo.UserName = "Bo";
  PrintLinePieces({MarkupPiece("@X0E"), LiteralPiece("@NAME@ @X1F @CLS@"), MarkupPiece("@X07 @NAME@")});
  EXPECT_EQ(Row(1), "@NAME@ @X1F @CLS@ Bo");
  EXPECT_EQ(ScreenAttr(1, 1), 0x0Eu);   // the markup's colour applies to the literal
  // The literal fills columns 1 to 17 and the space after @X07 column 18, so column 19 is the "B"
  // of the expanded name.
  EXPECT_EQ(ScreenAttr(19, 1), 0x07u);
  EXPECT_EQ(Captured(), "@NAME@ @X1F @CLS@ Bo\r\n");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 2);
}

TEST_F(PiecesTest, ControlCharactersBecomeQuestionMarks) {
  StartCapture();
  PrintPieces({LiteralPiece(E + "[2J\r\n\b\x07" "A\x7f" "B")});
  EXPECT_EQ(Row(1), "?[2J????A?B");
  EXPECT_EQ(Captured(), "?[2J????A?B");
}

TEST_F(PiecesTest, LiteralDoesNotContinueAnOpenSequence) {
  // An unfinished sequence at the end of a markup piece is neither
  // finished nor shown by the literal that follows.
  PrintPieces({MarkupPiece(Text(E + "[")), LiteralPiece("1mX")});
  EXPECT_EQ(Row(1), "1mX");
  EXPECT_EQ(Ansi.AnsiPending, std::string_view("\x1b["));
}

TEST_F(PiecesTest, LongLiteralIsWhole) {
  StartCapture();
  // 300 is more than the 255 characters of one Text, so PrintLiteral goes round twice, with 255
  // and then 45.
  std::string longName(300, 'n');
  PrintPieces({LiteralPiece(longName)});
  EXPECT_EQ(Captured(), longName);
}

TEST_F(PiecesTest, LineIsCountedAndPaged) {
  SetString(72, "More?");
  Root->Session->PagingOn = true;
  DropInfo.PageLength = 2;
  Root->Session->LineCount = 0;
  PrintLinePieces({LiteralPiece("a")});
  EXPECT_EQ(Root->Session->LineCount, 1);
  // The second line takes LineCount from 1 to 2, the page length, so the page-end prompt runs and
  // has to use up all three keys.
  PushKeys("ns\r");
  PrintLinePieces({LiteralPiece("b")});
  EXPECT_FALSE(Root->Session->PagingOn);
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(PiecesTest, EmptyPiecesGiveAnEmptyLine) {
  StartCapture();
  PrintLinePieces({});
  EXPECT_EQ(Captured(), "\r\n");
  EXPECT_EQ(Root->Session->LineCount, 2);
}

}  // namespace

}  // namespace molvan
