/*
 * Checks the three text steps of an rlogin connection: cutting the client's opening bytes into
 * three strings, splitting a board's tag from the user name, and reading a door and a speed out of
 * the terminal string. The handshake and tag tests run over tables, and one more feeds a handshake
 * as growing prefixes. Nothing here opens a socket or shares state between tests.
 */
#include "tools/doord/rlogin.h"

#include <gtest/gtest.h>

#include <string>

namespace doord {
namespace {

using namespace std::string_literals;

// One input for ParseRlogin with its verdict; the three strings and used are compared only when
// want is kWhole.
struct ParseCase {
  const char* name;
  std::string bytes;
  RloginParse want;
  std::string client, server, terminal;  // for kWhole
  size_t used = 0;                       // for kWhole
};

// used counts from the first zero through the zero that ends the terminal: with a, b and c as the
// strings and hello after them it is 7, so the 5 bytes typed ahead are left for whoever reads
// next.
TEST(RloginTest, HandshakeForms) {
  // One byte past the limit must fail, while fullField exactly at it must pass, which pins the
  // comparison on both sides.
  const std::string longField(kMaxRloginField + 1, 'x');
  const std::string fullField(kMaxRloginField, 'x');
  const ParseCase cases[] = {
      {"whole", "\0pw\0[HARB]Ann\0ansi/38400\0"s, RloginParse::kWhole, "pw", "[HARB]Ann", "ansi/38400", 25},
      {"every string empty", "\0\0\0\0"s, RloginParse::kWhole, "", "", "", 4},
      {"empty client user", "\0\0Ann\0ansi\0"s, RloginParse::kWhole, "", "Ann", "ansi", 11},
      {"empty terminal", "\0pw\0Ann\0\0"s, RloginParse::kWhole, "pw", "Ann", "", 9},
      {"typed ahead after it", "\0a\0b\0c\0hello"s, RloginParse::kWhole, "a", "b", "c", 7},
      {"strings at their limit", "\0"s + fullField + "\0"s + fullField + "\0"s + fullField + "\0"s,
       RloginParse::kWhole, fullField, fullField, fullField, kMaxRloginHandshake},
      {"nothing yet", "", RloginParse::kIncomplete, "", "", "", 0},
      {"only the first zero", "\0"s, RloginParse::kIncomplete, "", "", "", 0},
      {"client user without its zero", "\0pw"s, RloginParse::kIncomplete, "", "", "", 0},
      {"server user without its zero", "\0pw\0Ann"s, RloginParse::kIncomplete, "", "", "", 0},
      {"terminal without its zero", "\0pw\0Ann\0ansi/38400"s, RloginParse::kIncomplete, "", "", "", 0},
      {"no first zero", "pw\0Ann\0ansi\0"s, RloginParse::kBad, "", "", "", 0},
      {"telnet on the rlogin port", "\xFF\xFB\x18"s, RloginParse::kBad, "", "", "", 0},
      {"client user too long", "\0"s + longField + "\0Ann\0ansi\0"s, RloginParse::kBad, "", "", "", 0},
      {"server user too long", "\0pw\0"s + longField + "\0ansi\0"s, RloginParse::kBad, "", "", "", 0},
      {"terminal too long", "\0pw\0Ann\0"s + longField + "\0"s, RloginParse::kBad, "", "", "", 0},
      {"too long before its zero arrives", "\0pw\0"s + longField, RloginParse::kBad, "", "", "", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    RloginHandshake h;
    size_t used = 0;
    std::string why;
    ASSERT_EQ(ParseRlogin(c.bytes, h, used, why), c.want) << why;
    if (c.want == RloginParse::kBad) {
      EXPECT_FALSE(why.empty());
    }
    if (c.want != RloginParse::kWhole) continue;
    EXPECT_EQ(h.clientUser, c.client);
    EXPECT_EQ(h.serverUser, c.server);
    EXPECT_EQ(h.terminal, c.terminal);
    EXPECT_EQ(used, c.used);
  }
}

TEST(RloginTest, HandshakeInPieces) {
  // A client's handshake may arrive a byte at a time: every prefix is
  // incomplete, the whole is whole.
  const std::string whole = "\0pw\0[HARB]Ann Lee\0xtrn=bulletin/115200\0"s;
  // The loop stops one short of the full size, so the longest prefix lacks only the terminal's
  // closing zero and still has to be kIncomplete, not kBad.
  for (size_t n = 0; n < whole.size(); ++n) {
    RloginHandshake h;
    size_t used = 0;
    std::string why;
    EXPECT_EQ(ParseRlogin(std::string_view(whole).substr(0, n), h, used, why), RloginParse::kIncomplete) << n;
  }
}

// user goes in; tag and name are compared only when ok is true.
struct TagCase {
  const char* user;
  bool ok;
  const char* tag;
  const char* name;
};

TEST(RloginTest, TagForms) {
  // A tag may be 32 characters long and no more: the last two rows differ by one digit, 33 refused
  // and 32 accepted. Once a tag is cut off, further brackets stay in the name, as in [X]Ann.
  const TagCase cases[] = {
      {"[HARB]Ann Lee", true, "HARB", "Ann Lee"},
      {"[harb]Ann", true, "harb", "Ann"},
      {"Ann Lee", true, "", "Ann Lee"},
      {"", true, "", ""},
      {"[HARB]", true, "HARB", ""},
      {"[HARB][X]Ann", true, "HARB", "[X]Ann"},
      {"[HARB]Ann]", true, "HARB", "Ann]"},
      {"[]Ann", false, "", ""},
      {"[HARBAnn", false, "", ""},
      {"HARB]Ann", false, "", ""},
      {"[HA RB]Ann", false, "", ""},
      {"[HA\x01RB]Ann", false, "", ""},
      {"[H\xC3\xA9]Ann", false, "", ""},
      {"[[HARB]Ann", false, "", ""},
      {"[ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456]Ann", false, "", ""},
      {"[ABCDEFGHIJKLMNOPQRSTUVWXYZ012345]Ann", true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "Ann"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.user);
    std::string tag, name, why;
    ASSERT_EQ(SplitTag(c.user, tag, name, why), c.ok) << why;
    if (!c.ok) continue;
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(name, c.name);
  }
}

// The prefix xtrn= is matched in any case, yet the door's name keeps its own: XTRN=lord/38400
// gives lord. A terminal without the prefix gives an empty name, and a speed that is missing or no
// number gives 0.
TEST(RloginTest, TerminalNamesTheDoorAndSpeed) {
  EXPECT_EQ(DoorOfTerminal("xtrn=bulletin"), "bulletin");
  EXPECT_EQ(DoorOfTerminal("xtrn=LORD/115200"), "LORD");
  EXPECT_EQ(DoorOfTerminal("XTRN=lord/38400"), "lord");
  EXPECT_EQ(DoorOfTerminal("ansi-bbs/38400"), "");
  EXPECT_EQ(DoorOfTerminal("xtrn"), "");
  EXPECT_EQ(DoorOfTerminal(""), "");
  EXPECT_EQ(SpeedOfTerminal("ansi/38400"), 38400);
  EXPECT_EQ(SpeedOfTerminal("xtrn=lord/115200"), 115200);
  EXPECT_EQ(SpeedOfTerminal("ansi"), 0);
  EXPECT_EQ(SpeedOfTerminal("ansi/"), 0);
  EXPECT_EQ(SpeedOfTerminal("ansi/fast"), 0);
}

}  // namespace
}  // namespace doord
