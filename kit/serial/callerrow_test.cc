// The caller's row as the bytes the port sends move the cursor along it.
#include "kit/serial/callerrow.h"

#include <string>

#include <gtest/gtest.h>

namespace molvan {

namespace {

struct RowCase {
  const char* name;
  std::string sent;  // ends with the line feed that ends the row
  int columns;
};

class CallerRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(CallerRowTest, ColumnsWritten) {
  ResetCallerRow();
  NoteCallerOutput(GetParam().sent);
  EXPECT_EQ(CallerRowColumns(), GetParam().columns);
  // The same byte by byte, as a port may send it.
  ResetCallerRow();
  for (char c : GetParam().sent) NoteCallerOutput(std::string(1, c));
  EXPECT_EQ(CallerRowColumns(), GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CallerRowTest,
    ::testing::Values(RowCase{"Plain", "hello\r\n", 5},
                      RowCase{"LineFeedFirst", "hello\n\r", 5},
                      RowCase{"Empty", "\r\n", 0},
                      RowCase{"ColoursTakeNoRoom", "\x1b[1;33;40mab\x1b[0;37;40mc\r\n", 3},
                      RowCase{"HighCharacters", "\xC4\xC4\xB3\r\n", 3},
                      RowCase{"ACarriageReturnOverwrites", "abcdef\rxy\r\n", 6},
                      RowCase{"TheEraserMovesBackAndBlanks",
                              "More? \x1b[78D" + std::string(78, ' ') + "\x1b[78D\r\n", 78},
                      RowCase{"BackspaceAndTab", "ab\b\tx\r\n", 9},
                      RowCase{"RightAndColumn", "\x1b[5Cx\x1b[20Gy\r\n", 20},
                      RowCase{"GoToXY", "\x1b[3;40Hz\r\n", 40},
                      RowCase{"AClearStartsAfresh", "abc\x1b[2J\x1b[Hd\r\n", 1},
                      RowCase{"AFormFeedToo", "abc\fd\r\n", 1},
                      RowCase{"OnlyTheLastRow", "abcdef\r\nxy\r\n", 2},
                      RowCase{"ALongLine", std::string(250, 'x') + "\r\n", 250}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace molvan
