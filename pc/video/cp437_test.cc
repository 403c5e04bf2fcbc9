#include "pc/video/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The upper half of the table is the one glibc's iconv gives for "CP437",
// byte by byte, and each of those characters leads back to its byte.
TEST(Cp437Table, UpperHalfIsWhatIconvGives) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == iconv_t(-1)) GTEST_SKIP() << "glibc's iconv has no CP437 here";
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = char(b), out[8];
    char* inp = &in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), size_t(-1)) << b;
    const std::string want(out, size_t(outp - out));
    EXPECT_EQ(std::string(pc::Cp437Glyph(uint8_t(b))), want) << std::hex << b;
    std::string round;
    pc::Cp437ToUtf8(std::string(1, char(b)), round);
    EXPECT_EQ(round, want) << std::hex << b;
    uint32_t cp = 0;  // the code point of the UTF-8 form
    for (unsigned char c : want) cp = (c & 0xC0) == 0x80 ? (cp << 6) | (c & 0x3F) : c & (c >= 0xE0 ? 0x0F : 0x1F);
    EXPECT_EQ(pc::Cp437FromUnicode(cp), b) << std::hex << b;
  }
  iconv_close(cd);
}

}  // namespace
