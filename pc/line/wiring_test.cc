/*
 * Holds the wiring parser, the port table, the code page 437 conversion and the choice of a serial
 * speed to fixed inputs and results. No device is opened and no line is connected: a wiring is
 * parsed into a record, or at most turned into an unconnected line. The port table and the
 * environment are shared by the whole process, so the test that uses them resets the table before
 * and after itself. The conversion tests check the two directions against each other, and the
 * whole-text encoder against the single-byte one.
 */
#include <termios.h>

#include <gtest/gtest.h>

#include "pc/line/cp437.h"
#include "pc/line/internal.h"
#include "pc/line/line.h"

namespace pc {
namespace {

using namespace pc::codec;

// One row of the table below. Rows fill the fields by position, so a new field belongs at the end;
// the defaults are what a wiring without options parses to, which lets a row stop at its last
// unusual column.
struct WiringCase {
  const char* value;
  bool ok;
  const char* kind = "";
  const char* host = "";
  const char* service = "";
  int fd = -1;
  const char* device = "";
  bool raw = false;
  bool utf8 = false;
  bool cp437 = false;
  bool detect = true;  // the default: the terminal is fitted
  bool naws = false;
  bool telnet = false;
  bool passive = false;
};

// The value is cut at its first comma, the kind at the first colon, and the host from the port at
// the last colon. So "listen:[::1]:23,raw" leaves "[::1]:23", then host "::1" without its brackets
// and service "23"; "listen::2323" has an empty host, while "listen:2323" has no second colon and
// is refused.
TEST(ParseWiring, Values) {
  const WiringCase cases[] = {
      {"listen:127.0.0.1:2323", true, "listen", "127.0.0.1", "2323", -1, "", false, false},
      {"listen::2323", true, "listen", "", "2323", -1, "", false, false},
      {"listen:[::1]:23,raw", true, "listen", "::1", "23", -1, "", true, false},
      {"connect:bbs.example:23,utf8", true, "connect", "bbs.example", "23", -1, "", false, true},
      {"connect:localhost:23,raw,utf8", true, "connect", "localhost", "23", -1, "", true, true},
      {"fd:5", true, "fd", "", "", 5, "", false, false},
      {"stdio", true, "stdio", "", "", -1, "", false, false},
      {"stdio,utf8", true, "stdio", "", "", -1, "", false, true},
      {"tty:/dev/ttyS0", true, "tty", "", "", -1, "/dev/ttyS0", false, false},
      {"listen::23,detect,naws", true, "listen", "", "23", -1, "", false, false, false, true, true},
      {"listen::23,nodetect,naws", true, "listen", "", "23", -1, "", false, false, false, false, true},
      {"stdio,cp437", true, "stdio", "", "", -1, "", false, false, true},
      {"fd:3,raw,detect", true, "fd", "", "", 3, "", true, false, false, true},
      {"fd:3,raw,nodetect", true, "fd", "", "", 3, "", true, false, false, false},
      {"fd:3,passive", true, "fd", "", "", 3, "", false, false, false, true, false, false, true},
      {"fd:3,passive,telnet", true, "fd", "", "", 3, "", false, false, false, true, false, true, true},
      {"fd:3,telnet", true, "fd", "", "", 3, "", false, false, false, true, false, true, false},
      {"tty:/dev/ttyS1,naws", true, "tty", "", "", -1, "/dev/ttyS1", false, false, false, true, true},
      {"stdio,utf8,cp437", false},  // two encodings forced at once
      {"fd:3,raw,telnet", false},   // telnet and none
      {"fd:3,passive,raw", false},
      {"stdio,Detect", false},      // options are lower case
      {"listen:2323", false},       // no host part
      {"connect:host:", false},     // no port
      {"fd:", false},
      {"fd:x1", false},
      {"tty:", false},
      {"stdio:x", false},
      {"modem", false},
      {"stdio,fast", false},        // unknown option
      {"", false},
  };
  for (const WiringCase& c : cases) {
    SCOPED_TRACE(c.value);
    Wiring w;
    std::string error;
    ASSERT_EQ(ParseWiring(c.value, w, &error), c.ok);
    // A refused value may leave the record partly filled ("modem" is stored as the kind before it
    // is rejected), so the fields are not compared, just the presence of a message.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(w.kind, c.kind);
    EXPECT_EQ(w.host, c.host);
    EXPECT_EQ(w.service, c.service);
    EXPECT_EQ(w.fd, c.fd);
    EXPECT_EQ(w.device, c.device);
    EXPECT_EQ(w.raw, c.raw);
    EXPECT_EQ(w.utf8, c.utf8);
    EXPECT_EQ(w.cp437, c.cp437);
    EXPECT_EQ(w.detect, c.detect);
    EXPECT_EQ(w.naws, c.naws);
    EXPECT_EQ(w.telnet, c.telnet);
    EXPECT_EQ(w.passive, c.passive);
  }
}

// Ports run from 1 to 8, so 0 and 9 are turned away before the table is touched. Port 6 is marked
// as looked at even though its value failed, which is why the later, usable value has no effect
// until a reset clears the mark.
TEST(WiredLine, UnsetOrUnusableValuesLeaveThePortUnwired) {
  LinesReset();
  unsetenv("MOLVAN_COM5");
  setenv("MOLVAN_COM6", "modem", 1);
  EXPECT_EQ(WiredLine(5), nullptr);
  EXPECT_EQ(WiredLine(6), nullptr);
  EXPECT_EQ(WiredLine(0), nullptr);
  EXPECT_EQ(WiredLine(9), nullptr);
  setenv("MOLVAN_COM6", "stdio", 1);
  EXPECT_EQ(WiredLine(6), nullptr) << "the wiring is read once";
  LinesReset();
  Line* line = WiredLine(6);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(WiredLine(6), line);
  unsetenv("MOLVAN_COM6");
  // Deletes the line made above, so the pointer must not be used after this.
  LinesReset();
}

TEST(Cp437, HighCharactersBecomeTheirGlyphsAndBack) {
  std::string s;
  AppendCp437AsUtf8(0xC4, s);
  EXPECT_EQ(s, "\xE2\x94\x80");  // U+2500
  s.clear();
  AppendCp437AsUtf8(0x1B, s);
  AppendCp437AsUtf8('A', s);
  EXPECT_EQ(s, "\x1B" "A") << "controls and ASCII pass unchanged";
  // A fresh decoder for each character keeps a broken sequence from spoiling the next one. Coming
  // back unchanged also proves that no two of these characters share an encoding.
  for (int c = 0x80; c <= 0xFF; ++c) {
    std::string u;
    AppendCp437AsUtf8(uint8_t(c), u);
    Utf8Decoder d;
    std::string back;
    for (char b : u) Utf8Feed(d, uint8_t(b), back);
    EXPECT_EQ(back, std::string(1, char(c))) << "character " << c;
  }
}

// A whole text encodes as its bytes one by one do: runs of ASCII between
// glyphs, at either end, alone, and every byte.
TEST(Cp437, ATextEncodesAsItsBytesOneByOne) {
  // Starts with a zero byte, so the encoder must go by the text's length and not stop at a
  // terminator.
  std::string every;
  for (int c = 0; c < 256; ++c) every += char(c);
  const std::string texts[] = {"", "plain ASCII \x1B[1;31m", "\xC4", "\xC4\xB3\xFF", "ab\xC4" "cd\xDB\xDB" "ef",
                               "\xFE" "tail", "head\xFE", every};
  for (const std::string& text : texts) {
    // The prefix shows that both functions append to the string and leave what it already holds.
    std::string byByte = "kept:", whole = "kept:";
    for (char c : text) AppendCp437AsUtf8(uint8_t(c), byByte);
    AppendCp437TextAsUtf8(text, whole);
    EXPECT_EQ(whole, byByte) << "text of " << text.size() << " bytes";
  }
}

// One decoder serves all the steps, so each sequence, whole or broken, must leave it ready for the
// next. The last five bytes give two question marks: the mark stands for a sequence, not for a
// byte.
TEST(Cp437, DecoderKeepsSplitSequencesAndReportsBrokenOnes) {
  Utf8Decoder d;
  std::string out;
  Utf8Feed(d, 0xE2, out);
  Utf8Feed(d, 0x94, out);
  EXPECT_EQ(out, "");
  Utf8Feed(d, 0x80, out);
  EXPECT_EQ(out, "\xC4");
  out.clear();
  Utf8Feed(d, 0xE2, out);
  Utf8Feed(d, 'x', out);  // broken off by a plain character
  EXPECT_EQ(out, "?x");
  out.clear();
  for (char b : std::string("\xE2\x82\xAC")) Utf8Feed(d, uint8_t(b), out);  // the euro sign: not in 437
  Utf8Feed(d, 0xC0, out);
  Utf8Feed(d, 0x80, out);  // an overlong NUL
  EXPECT_EQ(out, "??");
}

// 33600 lies between 19200 and 38400 and takes the lower; 10 is below the whole table and gets its
// first entry, 50.
TEST(TermiosSpeed, TheFastestStandardSpeedNotAbove) {
  EXPECT_EQ(TermiosSpeed(115200), unsigned(B115200));
  EXPECT_EQ(TermiosSpeed(38400), unsigned(B38400));
  EXPECT_EQ(TermiosSpeed(33600), unsigned(B19200));
  EXPECT_EQ(TermiosSpeed(2400), unsigned(B2400));
  EXPECT_EQ(TermiosSpeed(10), unsigned(B50));
}

}  // namespace
}  // namespace pc
