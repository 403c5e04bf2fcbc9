// Bright colour codes added for terminals of today: what each kind of
// sequence becomes, whole and in pieces.
#include "pc/line/brightcolours.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pc {
namespace {

struct Case {
  // Becomes the end of the test's name through the generator given to the suite below, so it must
  // be unique in the list and hold only letters, digits and underscores.
  const char* name;
  // Built from a plain literal, so a zero byte in a case would cut the text short there.
  std::string in;
  std::string out;
};

// In BoldEndsUnderABrightColour the first "m" finds bold on with fore 2 and adds ;92; the 22 then
// clears bold, so the second "m" adds ;32. "\x1B" and "c" are separate literals because c is a hex
// digit and would join the escape.
const std::vector<Case> kCases = {
    {"TheKitsBrightYellow", "\x1B[1;33;40mHi", "\x1B[1;33;40;93mHi"},
    {"BrightOnABlinkingBackground", "\x1B[1;37;41;5m", "\x1B[1;37;41;5;97m"},
    {"DarkGrey", "\x1B[1;30;40m", "\x1B[1;30;40;90m"},
    {"DimColoursStayAsTheyAre", "\x1B[0;33;40m\x1B[0;37;44m", "\x1B[0;33;40m\x1B[0;37;44m"},
    {"BoldThenAColourLater", "\x1B[1m\x1B[36mx", "\x1B[1m\x1B[36;96mx"},
    {"BoldEndsUnderABrightColour", "\x1B[1;32m\x1B[22m", "\x1B[1;32;92m\x1B[22;32m"},
    {"ResetEndsIt", "\x1B[1;32m\x1B[0m\x1B[35m", "\x1B[1;32;92m\x1B[0m\x1B[35m"},
    {"AnEmptyParameterResets", "\x1B[1;31m\x1B[m\x1B[31m", "\x1B[1;31;91m\x1B[m\x1B[31m"},
    {"TheSameColourAgainAddsNothing", "\x1B[1;34m\x1B[1m", "\x1B[1;34;94m\x1B[1m"},
    {"ABrightCodeOfItsOwn", "\x1B[1;93m\x1B[22m", "\x1B[1;93m\x1B[22m"},
    {"ExtendedColoursAreSkipped", "\x1B[1;38;5;33m\x1B[48;5;31m", "\x1B[1;38;5;33m\x1B[48;5;31m"},
    {"ExtendedBackgroundThenAColour", "\x1B[1;48;2;1;2;3;33m", "\x1B[1;48;2;1;2;3;33;93m"},
    {"SubparameterColours", "\x1B[1;38:5:33m", "\x1B[1;38:5:33m"},
    {"OtherSequencesPass", "\x1B[2J\x1B[H\x1B[?25l\x1B[1;33H\x1B[6n", "\x1B[2J\x1B[H\x1B[?25l\x1B[1;33H\x1B[6n"},
    {"APrivateColourSequenceIsNotOne", "\x1B[>1;33m", "\x1B[>1;33m"},
    {"ACancelledSequence", "\x1B[1;33\x18m", "\x1B[1;33\x18m"},
    {"ATerminalReset", "\x1B[1;33m\x1B" "c\x1B[33m", "\x1B[1;33;93m\x1B" "c\x1B[33m"},
    {"TextAroundIsUntouched", "a\xC4\xFF b\r\n", "a\xC4\xFF b\r\n"},
};

class BrightColoursTest : public ::testing::TestWithParam<Case> {};

TEST_P(BrightColoursTest, Whole) {
  // Fresh for each case: bold and colour outlast a call, so a shared state would carry one case
  // into the next.
  BrightColours s;
  std::string out;
  AddBrightColours(s, GetParam().in, out);
  EXPECT_EQ(out, GetParam().out);
}

// A port that sends byte by byte gets the same bytes.
TEST_P(BrightColoursTest, ByteByByte) {
  BrightColours s;
  std::string out;
  // The view covers only the loop's own c, so whatever the next byte needs must be kept in s.
  for (char c : GetParam().in) AddBrightColours(s, std::string_view(&c, 1), out);
  EXPECT_EQ(out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Sequences, BrightColoursTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrightColours, OnlyAnEscapeOrAnOpenSequenceNeedsALook) {
  BrightColours s;
  EXPECT_FALSE(BrightColoursTouch(s, "plain text"));
  // The look takes s as const, so this ESC opens no sequence in it.
  EXPECT_TRUE(BrightColoursTouch(s, "a\x1B[1m"));
  std::string out;
  // Stops inside a parameter: bold is already on and the number stands at 3, so the next 3 makes
  // it 33.
  AddBrightColours(s, "\x1B[1;3", out);
  EXPECT_TRUE(BrightColoursTouch(s, "3m"));
  AddBrightColours(s, "3m", out);
  EXPECT_EQ(out, "\x1B[1;33;93m");
  // The "m" closed the sequence; bold and the colour are still set, but they alone call for no
  // look.
  EXPECT_FALSE(BrightColoursTouch(s, "plain"));
}

}  // namespace
}  // namespace pc
