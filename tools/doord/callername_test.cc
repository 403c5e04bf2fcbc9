#include "tools/doord/callername.h"

#include <gtest/gtest.h>

namespace doord {
namespace {

TEST(CallerNameTest, NamesKeepTheirMeaningAsText) {
  struct Case {
    const char* raw;
    const char* want;  // code page 437
  } cases[] = {
      {"Ann Lee", "Ann Lee"},
      {"  Ann   Lee  ", "Ann Lee"},
      {"Ann\r\nLee", "AnnLee"},                        // no line of a drop file can be split
      {"Ann\x1b[2JLee", "Ann[2JLee"},                   // no escape reaches a screen
      {"Ann\x7f\x08Lee", "AnnLee"},
      {"Jos\xC3\xA9", "Jos\x82"},                       // UTF-8 é is code page 437 0x82
      {"\xE2\x94\x80\xE2\x94\x80", "\xC4\xC4"},         // box drawing
      {"Ann \xE2\x82\xAC", "Ann ?"},                    // no euro sign on a PC
      {"Jos\x82", "Jos\x82"},                           // code page 437 already
      {"Ann\xC2\x9B" "2J", "Ann2J"},                    // a C1 control in UTF-8
      {"@USER@", "@USER@"},                             // markup stays text (the kit shows it so)
      {"\x01\x02\x03", ""},
      {"", ""},
      {"Abcdefghijklmnopqrstuvwxyz0123456789", "Abcdefghijklmnopqrstuvwxyz0123"},
      {"Abcdefghijklmnopqrstuvwxyz012 45", "Abcdefghijklmnopqrstuvwxyz012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(CallerName(c.raw), c.want);
    EXPECT_LE(CallerName(c.raw).size(), kMaxCallerName);
  }
}

TEST(CallerNameTest, TextForTheScreenAndTheLog) {
  EXPECT_EQ(Cp437Text("Tür \xE2\x94\x82 x\ty"), "T\x81r \xB3 xy");
  EXPECT_EQ(LogName("Jos\x82"), "Jos\xC3\xA9");
}

}  // namespace
}  // namespace doord
