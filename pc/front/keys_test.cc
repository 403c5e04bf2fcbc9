/*
 * Runs raw terminal bytes through an abstract libtermkey decoder into the BIOS keyboard and reads
 * them back with ReadKey, so decoding, mapping and delivery are checked as one path. The
 * parameterised tests share the process-wide keyboard, so the fixture empties it before each of
 * them and every Keys call drains it again. ReadKey does not show a plain key's scan code, so the
 * last test calls BiosKeyFor directly.
 */
#include "pc/front/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace {

using namespace pc::scan;

struct BiosKey {
  uint8_t ch, scan;
  bool operator==(const BiosKey&) const = default;
};

// GoogleTest uses this to print a mismatch. The int casts matter: a uint8_t would go out as a raw
// character, control codes included.
std::ostream& operator<<(std::ostream& os, const BiosKey& k) {
  return os << "(" << int(k.ch) << ", 0x" << std::hex << int(k.scan) << std::dec << ")";
}

// What the BIOS keyboard holds, as pairs (ReadKey's 0 and scan code taken
// together; a plain key's scan code is not seen through ReadKey).
std::vector<BiosKey> Drain() {
  std::vector<BiosKey> keys;
  while (pc::KeyPressed()) {
    const uint8_t ch = uint8_t(pc::ReadKey());
    // A first 0 means an extended key whose scan code is the next ReadKey. It has to be taken
    // here, or the loop would report it as a character of its own.
    keys.push_back({ch, ch == 0 ? uint8_t(pc::ReadKey()) : uint8_t(0)});
  }
  return keys;
}

class KeysTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    pc::SetKeyboardFeed(nullptr);
    pc::KeyboardClear();
    d = pc::KeyDecoderOpenAbstract(GetParam());
    // A fatal failure here skips the test body but still runs TearDown, so KeyDecoderClose is then
    // called with a null tk.
    ASSERT_NE(d.tk, nullptr);
  }
  void TearDown() override { pc::KeyDecoderClose(d); }
  // The clock is an argument, so the tests can step through libtermkey's wait time without
  // sleeping. Empty bytes with a later time only let time pass.
  std::vector<BiosKey> Keys(const std::string& bytes, int64_t now = 0) {
    pc::KeyDecoderPush(d, bytes);
    pc::KeyDecoderDeliver(d, now);
    return Drain();
  }
  pc::KeyDecoder d;
};

TEST_P(KeysTest, XtermSequencesBecomeBiosKeys) {
  struct Case {
    const char* bytes;
    BiosKey want;
  } cases[] = {
      {"a", {'a', 0}},
      {"Q", {'Q', 0}},
      {"\r", {13, 0}},
      {"\x7f", {8, 0}},  // Backspace as xterm sends it
      {"\x08", {8, 0}},  // and as others do
      {"\t", {9, 0}},
      {"\x03", {3, 0}},  // Ctrl-C is a key
      {"\x01", {1, 0}},
      {"\x1bOP", {0, kF1}},
      {"\x1b[21~", {0, kF10}},
      {"\x1b[1;2P", {0, kShiftF1}},  // terminfo's F13
      {"\x1b[21;2~", {0, kShiftF10}},
      {"\x1b[1;5P", {0, kCtrlF1}},  // F25
      {"\x1b[15;5~", {0, kCtrlF1 + 4}},  // Ctrl-F5
      {"\x1b[1;3P", {0, kAltF1}},
      {"\x1b[21;3~", {0, kAltF10}},
      {"\x1b[23~", {0, kF11}},
      {"\x1bh", {0, kAltH}},
      {"\x1bq", {0, kAltQ}},
      {"\x1b" "a", {0, kAltA}},
      {"\x1bl", {0, kAltL}},
      {"\x1bL", {0, kAltL}},  // Alt-Shift-L counts as Alt-L
      {"\x1b" "1", {0, kAlt1}},
      {"\x1b" "0", {0, kAlt0}},
      {"\x1b[5~", {0, kPgUp}},
      {"\x1b[6~", {0, kPgDn}},
      {"\x1b[A", {0, kUp}},
      {"\x1bOB", {0, kDown}},  // in application mode
      {"\x1b[D", {0, kLeft}},
      {"\x1b[C", {0, kRight}},
      {"\x1b[H", {0, kHome}},
      {"\x1b[F", {0, kEnd}},
      {"\x1b[2~", {0, kIns}},
      {"\x1b[3~", {0, kDel}},
      {"\x1b[1;5D", {0, kCtrlLeft}},
      {"\x1b[Z", {0, kTab}},  // Shift-Tab
      {"\xc3\xa9", {0x82, 0}},   // é typed in UTF-8
      {"\xe2\x94\x80", {0xC4, 0}},
  };
  // All cases go through the same decoder, so each sequence must be complete: an unfinished one
  // would run into the bytes of the next case.
  for (const Case& c : cases) {
    // The leading Esc is left out of the message so that a failure does not send a live control
    // sequence to the terminal showing the log.
    EXPECT_EQ(Keys(c.bytes), std::vector<BiosKey>{c.want}) << "bytes: " << (c.bytes[0] == 27 ? c.bytes + 1 : c.bytes);
  }
}

TEST_P(KeysTest, CharacterWithoutPcGlyphIsDropped) {
  EXPECT_TRUE(Keys("\xe2\x82\xac").empty());  // the euro sign
  // The dropped character must not block the decoder: the next key still arrives, and alone.
  EXPECT_EQ(Keys("x"), (std::vector<BiosKey>{{'x', 0}}));
}

TEST_P(KeysTest, LoneEscapeCountsOnceItHasWaited) {
  EXPECT_TRUE(Keys("\x1b", 1000).empty());
  EXPECT_TRUE(Keys("", 1010).empty());
  // The wait counts from the 1000 at which the Esc came in, not from the poll at 1010, and
  // reaching the wait time exactly is enough.
  EXPECT_EQ(Keys("", 1000 + termkey_get_waittime(d.tk)), (std::vector<BiosKey>{{27, 0}}));
}

TEST_P(KeysTest, SequenceSplitAcrossReads) {
  EXPECT_TRUE(Keys("\x1b[1", 0).empty());
  EXPECT_TRUE(Keys(";2", 5).empty());
  EXPECT_EQ(Keys("P", 10), (std::vector<BiosKey>{{0, kShiftF1}}));
  // Several keys in one push come out in order, and a plain character right after a sequence is
  // not swallowed by it.
  EXPECT_EQ(Keys("ab\x1b[6~c"), (std::vector<BiosKey>{{'a', 0}, {'b', 0}, {0, kPgDn}, {'c', 0}}));
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysTest, ::testing::Values("xterm", "xterm-256color"));

TEST(BiosKeyFor, ScanCodesOfPlainKeys) {
  // The BIOS stores the key's scan code with the character.
  struct {
    TermKeyKey key;
    uint8_t ch, scan;
  } cases[] = {
      {{TERMKEY_TYPE_UNICODE, {'z'}, 0, {}}, 'z', kKeyBackslash + 1},  // the key after the backslash
      {{TERMKEY_TYPE_UNICODE, {'?'}, 0, {}}, '?', kKeyBackslash + 10},  // the row's last, /
      {{TERMKEY_TYPE_KEYSYM, {TERMKEY_SYM_ENTER}, 0, {}}, 13, kEnter},
      {{TERMKEY_TYPE_KEYSYM, {TERMKEY_SYM_ESCAPE}, 0, {}}, 27, kEsc},
      {{TERMKEY_TYPE_KEYSYM, {TERMKEY_SYM_KP7}, 0, {}}, '7', kHome},
      {{TERMKEY_TYPE_FUNCTION, {12}, TERMKEY_KEYMOD_CTRL, {}}, 0, kCtrlF12},
  };
  for (const auto& c : cases) {
    // Both start at a value that no case expects, so an output left unwritten by BiosKeyFor shows
    // up as a mismatch.
    uint8_t ch = 0xAA, scan = 0xAA;
    ASSERT_TRUE(pc::BiosKeyFor(c.key, ch, scan));
    EXPECT_EQ(ch, c.ch);
    EXPECT_EQ(scan, c.scan);
  }
  TermKeyKey mouse{TERMKEY_TYPE_MOUSE, {0}, 0, {}};
  uint8_t ch, scan;
  EXPECT_FALSE(pc::BiosKeyFor(mouse, ch, scan));
}

}  // namespace
