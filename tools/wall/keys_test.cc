// The page's key names, through the node's own decoder (an xterm's, as the
// wall says in its hello), become the BIOS keys the sysop's keys are.
// (A plain key's scan code is not seen through ReadKey: 0 there.)
#include "tools/wall/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/front/keys.h"
#include "pc/keyboard/keyboard.h"
#include "pc/keyboard/scancodes.h"

namespace {

using namespace pc::scan;

// Checks the key bytes from end to end: they go through the node's terminal decoder, and the BIOS
// keys that come out are compared with the expected ones. Decoded is the shared path, used by the
// table of named keys and by the typed text test. It works on the process-wide keyboard, so it
// clears that first. A separate test compares bytes directly, for input that must be dropped.
struct BiosKey {
  uint8_t ch, scan;
  bool operator==(const BiosKey&) const = default;
};

// Lets a failed comparison print its keys. The casts to int make the bytes appear as numbers, not
// characters, and the stream is set back to decimal.
std::ostream& operator<<(std::ostream& os, const BiosKey& k) {
  return os << "(" << int(k.ch) << ", 0x" << std::hex << int(k.scan) << std::dec << ")";
}

std::vector<BiosKey> Decoded(const std::string& bytes) {
  pc::SetKeyboardFeed(nullptr);
  pc::KeyboardClear();
  pc::KeyDecoder d = pc::KeyDecoderOpenAbstract("xterm");
  EXPECT_NE(d.tk, nullptr);
  // Every byte must be taken, or the keys compared later would come from part of the input.
  EXPECT_EQ(pc::KeyDecoderPush(d, bytes), bytes.size());
  pc::KeyDecoderDeliver(d, 0);
  pc::KeyDecoderDeliver(d, 10000);  // a lone Esc, once it has waited
  pc::KeyDecoderClose(d);
  std::vector<BiosKey> keys;
  while (pc::KeyPressed()) {
    // An extended key reads as 0 followed by its scan code, so a second read is made just for
    // those: F1 gives {0, kF1}, Enter gives {13, 0}.
    const uint8_t ch = uint8_t(pc::ReadKey());
    keys.push_back({ch, ch == 0 ? uint8_t(pc::ReadKey()) : uint8_t(0)});
  }
  return keys;
}

struct Case {
  const char* name;
  BiosKey key;
};

class WallKeysTest : public ::testing::TestWithParam<Case> {};

TEST_P(WallKeysTest, NamedKeyIsTheSysopsBiosKey) {
  const std::string bytes = wall::KeyBytes(GetParam().name);
  // Stops here on an unknown name, so the failure points at KeyBytes and not at the decoder.
  ASSERT_FALSE(bytes.empty());
  // Comparing whole vectors also catches surplus keys, such as an Alt key that arrives as Esc and
  // a letter.
  EXPECT_EQ(Decoded(bytes), std::vector<BiosKey>{GetParam().key});
}

INSTANTIATE_TEST_SUITE_P(
    SysopKeys, WallKeysTest,
    ::testing::Values(Case{"F1", {0, kF1}}, Case{"F2", {0, kF2}}, Case{"F3", {0, kF3}}, Case{"F7", {0, kF7}},
                      Case{"F10", {0, kF10}}, Case{"Alt+h", {0, kAltH}}, Case{"Alt+x", {0, kAltX}},
                      Case{"Alt+l", {0, kAltL}}, Case{"Alt+1", {0, kAlt1}}, Case{"Alt+0", {0, kAlt0}},
                      Case{"Alt+i", {0, kAltI}}, Case{"Alt+m", {0, kAltM}}, Case{"PageUp", {0, kPgUp}},
                      Case{"PageDown", {0, kPgDn}}, Case{"ArrowUp", {0, kUp}}, Case{"ArrowLeft", {0, kLeft}},
                      Case{"Shift+F1", {0, kShiftF1}}, Case{"Shift+F10", {0, kShiftF10}}, Case{"Ctrl+F1", {0, kCtrlF1}},
                      Case{"Ctrl+F10", {0, kCtrlF10}}, Case{"Enter", {13, 0}}, Case{"Escape", {27, 0}},
                      Case{"Backspace", {8, 0}}, Case{"Tab", {9, 0}}, Case{"Ctrl+c", {3, 0}}),
    [](const auto& info) {
      // Test names may not contain a plus sign, so Alt+h becomes Alt_h. The results must stay
      // distinct within the suite.
      std::string n = info.param.name;
      for (char& c : n)
        if (c == '+') c = '_';
      return n;
    });

TEST(WallKeys, OnlyNamedKeysAndPrintableTextGetThrough) {
  // Among these, Alt+ leaves no key after its prefix, x is plain text and belongs to TextBytes,
  // Ctrl+1 has no control code here, and Alt with Ctrl is refused for letters.
  for (const char* bad : {"", "F13", "Alt+", "Alt+!", "x", "Meta+F1", "\x1b[2J", "Ctrl+1", "Alt+Ctrl+h"})
    EXPECT_EQ(wall::KeyBytes(bad), "") << bad;
  EXPECT_EQ(wall::TextBytes("abc"), "abc");
  // Only the control bytes go: without its ESC, the rest of the sequence is ordinary text.
  EXPECT_EQ(wall::TextBytes("H\x1b[2Ji\r\x7f"), "H[2Ji");
  EXPECT_EQ(wall::TextBytes("G\xc3\xb6teborg \xe2\x96\x91"), "G\xc3\xb6teborg \xe2\x96\x91");
  // The literal is split because the hex escape would otherwise take in the digit 1 after it.
  EXPECT_EQ(wall::TextBytes("\xc2\x9b" "1;1H"), "1;1H");  // C1 CSI dropped
  EXPECT_EQ(wall::TextBytes("\xff\xc3"), "");             // broken UTF-8
}

TEST(WallKeys, TypedTextArrivesAsItsPcCharacters) {
  // The two UTF-8 bytes of the accented e arrive as one key, 0x82 in code page 437.
  EXPECT_EQ(Decoded(wall::TextBytes("Hi \xc3\xa9")),
            (std::vector<BiosKey>{{'H', 0}, {'i', 0}, {' ', 0}, {0x82, 0}}));
}

}  // namespace
