#include "pc/line/cp437.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pc::codec {
namespace {

// UTF-8 typed at a code page 437 line: each case fed byte by byte, then
// what is still held let go as it stands.
struct TypedCase {
  const char* name;
  std::string sent;
  std::string taken;
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

const TypedCase kTypedCases[] = {
    {"Ascii", "Ab1 ~", "Ab1 ~"},
    {"TwoByteLetter", "\xC3\xB6", "\x94"},                  // ö
    {"LettersInARow", "\xC3\xA4\xC3\xB6\xC3\xBC", "\x84\x94\x81"},  // ä ö ü
    {"ThreeByteBoxDrawing", "\xE2\x94\x80", "\xC4"},         // ─
    {"GreekAndMaths", "\xCE\xB1\xE2\x88\x9E", "\xE0\xEC"},  // α ∞
    // Characters code page 437 lacks: one "?" each, as on a UTF-8 line.
    {"NoSuchCharacter", "\xC4\xB3", "?"},                      // ĳ
    {"Euro", "\xE2\x82\xAC", "?"},                            // €
    {"FourByteEmoji", "\xF0\x9F\x98\x80", "?"},              // 😀
    {"TextAroundThem", "price 5\xE2\x82\xAC smile \xF0\x9F\x98\x80 ok", "price 5? smile ? ok"},
    {"Overlong", "\xC0\xAF" "\xE0\x80\xAF", "\xC0\xAF" "\xE0\x80\xAF"},
    {"Surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"BrokenOffByText", "\xC3z", "\xC3z"},
    {"BrokenOffByANewSequence", "\xE2\x94\xC3\xB6", "\xE2\x94\x94"},
    {"LoneContinuation", "\xB3\xBA", "\xB3\xBA"},           // │║ from a code page 437 terminal
    {"CodePage437Text", "\xC9\xCD\xCD", "\xC9\xCD\xCD"},    // ╔══
    // Code page 437 text that happens to be well-formed UTF-8 is read as
    // UTF-8: "═╗" is U+037B.
    {"CodePage437PairThatIsUtf8", "\xCD\xBB", "?"},
    {"CutOffAtTheEnd", "a\xE2\x94", "a\xE2\x94"},
};

class TypedTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTest, ByteByByte) {
  Cp437Typing t;
  std::string out;
  for (char c : GetParam().sent) Cp437TypedFeed(t, uint8_t(c), out);
  Cp437TypedRelease(t, out);
  EXPECT_EQ(out, GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedTest, ::testing::ValuesIn(kTypedCases),
                         [](const ::testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

TEST(TypedTest, ASequenceBegunIsHeldUntilItIsWhole) {
  Cp437Typing t;
  std::string out;
  Cp437TypedFeed(t, 0xE2, out);
  Cp437TypedFeed(t, 0x94, out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(t.count, 2);
  Cp437TypedFeed(t, 0x80, out);
  EXPECT_EQ(out, "\xC4");
  EXPECT_EQ(t.count, 0);
}

}  // namespace
}  // namespace pc::codec
