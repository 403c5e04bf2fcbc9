#include "kit/output/ansi.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kit/output/output_fixture.h"

namespace molvan {

namespace {

using testing_support::ScreenAttr;

class AnsiTest : public OutputTest {
 protected:
  static void Feed(const std::string& s) {
    for (char c : s) AnsiFeed(c);
  }
  static unsigned Attr(int col, int row) { return ScreenAttr(col, row); }
};

const std::string E = "\x1b";

TEST_F(AnsiTest, BoldYellowThenReset) {
  Feed(E + "[1;33mHi" + E + "[0mx");
  EXPECT_EQ(Row(1), "Hix");
  EXPECT_EQ(Attr(1, 1), 0x0Eu);  // 6 + 8 on black
  EXPECT_EQ(Attr(3, 1), 0x07u);
}

TEST_F(AnsiTest, ReverseIsAppliedAgainAfterALaterChange) {
  Feed(E + "[7ma" + E + "[31mb");
  EXPECT_EQ(Attr(1, 1), 0x70u);  // black on light grey
  EXPECT_EQ(Attr(2, 1), 0x47u);  // light grey on red
}

// 38 and 39 set no colour, but they are in the range 30 to 47 that counts
// as a change, so the reverse swap is applied to what follows once more.
TEST_F(AnsiTest, ThirtyEightAndThirtyNineCountAsAChange) {
  for (const char* p : {"38", "39"}) {
    SCOPED_TRACE(p);
    AnsiReset();
    pc::GotoXY(1, 1);
    Feed(E + "[7ma" + E + "[" + p + "mb");
    EXPECT_EQ(Attr(1, 1), 0x70u);  // black on light grey
    EXPECT_EQ(Attr(2, 1), 0x07u);  // swapped back: light grey on black
  }
}

TEST_F(AnsiTest, BlinkSetsTheBlinkBit) {
  Feed(E + "[5;32mz");
  EXPECT_EQ(Attr(1, 1), 0x82u);
}

TEST_F(AnsiTest, SgrWithoutParametersResets) {
  Feed(E + "[1;31;44mx" + E + "[my");
  EXPECT_EQ(Attr(1, 1), 0x1Cu);
  EXPECT_EQ(Attr(2, 1), 0x07u);
}

TEST_F(AnsiTest, UnknownSgrValuesChangeNothing) {
  Feed(E + "[32m" + E + "[99mq");
  EXPECT_EQ(Attr(1, 1), 0x02u);
}

TEST_F(AnsiTest, CursorPositioning) {
  struct Case {
    std::string seq;
    int col, row;
  } cases[] = {
      {"[5;10H", 10, 5}, {"[H", 1, 1},     {"[7;3f", 3, 7},  {"[0;0H", 1, 1},
      {"[24;80H", 80, 24},  // the caller's last line is still reached
      {"[30;10H", 20, 4},   // beyond PageLength: nothing happens
      {"[5;81H", 20, 4},    // beyond column 80: nothing happens
      {"[;7H", 7, 1},
  };
  for (const Case& c : cases) {
    pc::GotoXY(20, 4);
    Feed(E + c.seq);
    EXPECT_EQ(pc::WhereX(), c.col) << c.seq;
    EXPECT_EQ(pc::WhereY(), c.row) << c.seq;
  }
}

TEST_F(AnsiTest, RelativeMovesAreClippedOrCountDefaults) {
  struct Case {
    std::string seq;
    int col, row;
  } cases[] = {
      {"[A", 20, 9},   {"[3A", 20, 7},  {"[30A", 20, 1}, {"[0A", 20, 10},
      {"[B", 20, 11},  {"[40B", 20, 25}, {"[C", 21, 10}, {"[99C", 80, 10},
      {"[D", 19, 10},  {"[99D", 1, 10},
  };
  for (const Case& c : cases) {
    pc::GotoXY(20, 10);
    Feed(E + c.seq);
    EXPECT_EQ(pc::WhereX(), c.col) << c.seq;
    EXPECT_EQ(pc::WhereY(), c.row) << c.seq;
  }
}

TEST_F(AnsiTest, ThreeDigitParameterRejectsTheSequence) {
  pc::GotoXY(1, 2);
  Feed(E + "[123C");
  EXPECT_EQ(Row(2), "\x1b[123C");
  EXPECT_EQ(pc::WhereX(), 8);  // the default move of one column after the text
  pc::GotoXY(30, 5);
  Feed(E + "[100;5H");
  EXPECT_EQ(Row(5).substr(29), "\x1b[100;5H");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
}

TEST_F(AnsiTest, UnknownSequencesShowAsText) {
  Feed(E + "[?7h" + E + "[2;5r" + E + "X");
  EXPECT_EQ(Row(1), "\x1b[?\x37h\x1b[2;5r\x1bX");
}

TEST_F(AnsiTest, EscEscShowsBothAsGlyphs) {
  Feed(E + E + "[m");
  EXPECT_EQ(Row(1), "\x1b\x1b[m");
  EXPECT_TRUE(Ansi.AnsiPending.empty());
}

TEST_F(AnsiTest, BracketInsideASequenceShowsIt) {
  Feed(E + "[1[x");
  EXPECT_EQ(Row(1), "\x1b[1[x");
}

TEST_F(AnsiTest, OverlongSequenceShowsAsText) {
  std::string seq = E + "[" + std::string(48, '1');
  Feed(seq);
  EXPECT_EQ(Ansi.AnsiPending.size(), 50);
  EXPECT_EQ(Row(1), "");
  Feed("1");  // 51 characters: shown
  EXPECT_TRUE(Ansi.AnsiPending.empty());
  EXPECT_EQ(Row(1), seq + "1");
}

TEST_F(AnsiTest, SequenceSplitAcrossCalls) {
  Feed(E);
  Feed("[1");
  Feed(";3");
  Feed("1m");
  Feed("r");
  EXPECT_EQ(Row(1), "r");
  EXPECT_EQ(Attr(1, 1), 0x0Cu);
  AnsiFeedText("a" + E + "[");
  AnsiFeedText("4");
  AnsiFeedText("4mb");
  EXPECT_EQ(Row(1), "rab");
  EXPECT_EQ(Attr(3, 1), 0x1Cu);  // bold stays on the new blue background
}

TEST_F(AnsiTest, FeedTextDrawsLikeFeed) {
  const std::string art = "ab\tc" + E + "[1;34mde\r\nf\bg" + E + "[0m h\x07i";
  Feed(art);
  std::string rows[3] = {Row(1), Row(2), Row(3)};
  unsigned attrs[10];
  for (int c = 0; c < 10; ++c) attrs[c] = Attr(c + 1, 1);
  int x = pc::WhereX(), y = pc::WhereY();
  OutputTest::TearDown();
  OutputTest::SetUp();
  AnsiFeedText(art);
  EXPECT_EQ(Row(1), rows[0]);
  EXPECT_EQ(Row(2), rows[1]);
  EXPECT_EQ(Row(3), rows[2]);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(Attr(c + 1, 1), attrs[c]) << c;
  EXPECT_EQ(pc::WhereX(), x);
  EXPECT_EQ(pc::WhereY(), y);
}

TEST_F(AnsiTest, EraseToEndOfRowOnBlack) {
  Feed("abcdef" + E + "[44m");
  pc::GotoXY(3, 1);
  Feed(E + "[K");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(Attr(4, 1) & 0x70u, 0u);
}

TEST_F(AnsiTest, EraseDisplay) {
  Feed("old text");
  Feed(E + "[J");  // no parameter: nothing
  EXPECT_EQ(Row(1), "old text");
  Feed(E + "[2J");
  EXPECT_EQ(Row(1), "");
}

// The partial clears leave the output window as it was, below the status
// rows when they are shown, with the cursor on the same window cell.
TEST_F(AnsiTest, EraseDisplayPartsPutTheWindowAndTheCursorBack) {
  for (bool statusLine : {false, true}) {
    for (int code : {0, 1}) {
      SCOPED_TRACE(std::string(statusLine ? "status rows, " : "no status rows, ") + std::to_string(code) + "J");
      DropInfo.StatusLineOn = statusLine;
      const int top = statusLine ? 3 : 1;
      pc::Window(1, top, 80, 25);
      Feed("old text");
      pc::GotoXY(5, 6);
      Feed(E + "[" + std::to_string(code) + "J");
      EXPECT_EQ(Row(top), "");
      int x1, y1, x2, y2;
      pc::WindowRect(x1, y1, x2, y2);
      EXPECT_EQ(x1, 1);
      EXPECT_EQ(y1, top);
      EXPECT_EQ(x2, 80);
      EXPECT_EQ(y2, 25);
      EXPECT_EQ(pc::WhereX(), 5);
      EXPECT_EQ(pc::WhereY(), 6);
    }
  }
}

TEST_F(AnsiTest, SaveAndRestoreOnce) {
  pc::GotoXY(12, 7);
  Feed(E + "[s");
  pc::GotoXY(1, 1);
  Feed(E + "[u");
  EXPECT_EQ(pc::WhereX(), 12);
  EXPECT_EQ(pc::WhereY(), 7);
  pc::GotoXY(1, 1);
  Feed(E + "[u");  // used once
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
}

TEST_F(AnsiTest, Tabs) {
  struct Case {
    int from, col, row;
  } cases[] = {{1, 8, 3}, {8, 16, 3}, {70, 72, 3}, {71, 72, 3}, {72, 1, 4}, {75, 1, 4}, {80, 1, 4}};
  for (const Case& c : cases) {
    pc::GotoXY(c.from, 3);
    AnsiFeed('\t');
    EXPECT_EQ(pc::WhereX(), c.col) << c.from;
    EXPECT_EQ(pc::WhereY(), c.row) << c.from;
  }
}

TEST_F(AnsiTest, Backspace) {
  Feed("abc");
  AnsiFeed('\b');
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(pc::WhereX(), 3);
  pc::GotoXY(80, 2);
  Feed("z");
  pc::GotoXY(1, 3);
  AnsiFeed('\b');
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(pc::WhereX(), 80);
  EXPECT_EQ(pc::WhereY(), 2);
  pc::GotoXY(1, 1);
  AnsiFeed('\b');
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(pc::WhereX(), 1);
}

TEST_F(AnsiTest, ControlCharacters) {
  Feed("ab\x07" "c");
  EXPECT_EQ(Row(1), "abc");  // the bell is silent and writes nothing
  EXPECT_EQ(pc::SoundHz(), 0);
  pc::GotoXY(5, 5);
  AnsiFeed('\x0b');
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 1);
  Feed(E + "[44m");
  pc::GotoXY(5, 5);
  Feed("x\r\n");
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 6);
  Feed("\x01\x1a");
  EXPECT_EQ(Row(6), "\x01\x1a");
  Feed("\f");
  EXPECT_EQ(Row(1), "");
}

TEST_F(AnsiTest, LineFeedScrollsInABlackRow) {
  Feed(E + "[41m");
  pc::GotoXY(1, 25);
  Feed("x\n");
  EXPECT_EQ(Row(24), "x");
  EXPECT_EQ(Attr(10, 25) & 0x70u, 0u);
}

}  // namespace

namespace {

// A reproducible stream of what display files hold: text, controls, known
// and unknown sequences, long and three-digit parameters, stray ESCs.
std::string MixedStream(unsigned seed, size_t length) {
  static const char* pieces[] = {
      "\x1b[0;1;33;44m", "\x1b[5;10H", "\x1b[K", "\x1b[2J", "\x1b[1J", "\x1b[s", "\x1b[u",
      "\x1b[7m", "\x1b[31m", "\x1b[123C", "\x1b[100;5H", "\x1b[?7h", "\x1b[38;2;255;0;0t",
      "\x1b\x1b[m", "\x1b[", "\x1b", "\x1b[1[", "\x1bX", "\x1b[3A", "\x1b[40B", "\x1b[;7f",
      "\r\n", "\n", "\t", "\b", "\x07", "\x0b", "\f", "\x01\x02", "@X1F", "hello ", "12;34",
      "\xdb\xdb\xb0\xb1", "\x1b[0000000000000000000000000000000000000000000000000000m",
      // 48 parameter characters are acted on, 50 are too many.
      "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;34m",
      "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m",
  };
  std::string s;
  unsigned x = seed;
  while (s.size() < length) {
    x = x * 1103515245u + 12345u;
    s += pieces[(x >> 16) % (sizeof pieces / sizeof pieces[0])];
  }
  return s;
}

struct Snapshot {
  std::string video;
  int x, y;
  std::string pending;
  int fore, back;
};

Snapshot Take() {
  return {std::string(reinterpret_cast<const char*>(pc::VideoMemory()), 80 * 25 * 2),
          pc::WhereX(), pc::WhereY(), Ansi.AnsiPending.str(), Ansi.AnsiFore, Ansi.AnsiBack};
}

// Checks got against want field by field; where says which run it was.
template <typename Where>
void ExpectSameSnapshot(const Snapshot& got, const Snapshot& want, const Where& where) {
  EXPECT_EQ(got.video, want.video) << where;
  EXPECT_EQ(got.x, want.x) << where;
  EXPECT_EQ(got.y, want.y) << where;
  EXPECT_EQ(got.pending, want.pending) << where;
  EXPECT_EQ(got.fore, want.fore) << where;
  EXPECT_EQ(got.back, want.back) << where;
}

}  // namespace

TEST_F(AnsiTest, FeedTextInPiecesMatchesFeedingOneByOne) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const std::string stream = MixedStream(seed, 3000);
    Feed(stream);
    const Snapshot one = Take();
    OutputTest::TearDown();
    OutputTest::SetUp();
    unsigned x = seed;
    for (size_t i = 0; i < stream.size();) {
      x = x * 1103515245u + 12345u;
      size_t n = 1 + (x >> 16) % 255;  // up to a line of a display file
      AnsiFeedText(std::string_view(stream).substr(i, n));
      i += n;
    }
    ExpectSameSnapshot(Take(), one, seed);
    OutputTest::TearDown();
    OutputTest::SetUp();
  }
}

// Every place a piece may end: a sequence shown as text inside a run of
// glyphs, the 50-character limit reached within one piece or across two,
// a three-digit field met part-way through the parameters, and a
// sequence begun in one piece and acted on in the next. Each fed whole
// and cut at every position must leave what feeding it byte by byte does.
TEST_F(AnsiTest, EveryCutOfASequenceDrawsTheSame) {
  const std::string cases[] = {
      "ab" + E + "[38;2;255;0;0tcd" + E + "[1;33mef",
      "x" + E + "[" + std::string(48, '1') + "my",
      "x" + E + "[" + std::string(49, ';') + "my",
      "x" + E + "[" + std::string(47, '1') + "m" + E + "[5Cz",
      E + "[1;44;123;31mq" + E + "[7;100Hr",
      E + "[3;9H" + E + "[s\t\b" + E + "[u" + E + E + "[m\r\n",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    Feed(c);
    const Snapshot one = Take();
    for (size_t cut = 0; cut <= c.size(); ++cut) {
      OutputTest::TearDown();
      OutputTest::SetUp();
      AnsiFeedText(std::string_view(c).substr(0, cut));
      AnsiFeedText(std::string_view(c).substr(cut));
      ExpectSameSnapshot(Take(), one, cut);
    }
    OutputTest::TearDown();
    OutputTest::SetUp();
  }
}

namespace {

// Everything the interpreter keeps and the screen.
struct FullState {
  std::string video;
  int x, y;
  std::string pending;
  int16_t fore, back, param, savedRow, savedCol;
  bool bold, blink, reverse, changed;
  uint8_t attr;
  bool operator==(const FullState&) const = default;
};

FullState TakeFull() {
  return {std::string(reinterpret_cast<const char*>(pc::VideoMemory()), 80 * 25 * 2),
          pc::WhereX(), pc::WhereY(), Ansi.AnsiPending.str(), Ansi.AnsiFore, Ansi.AnsiBack, Ansi.AnsiParam,
          Ansi.AnsiSavedRow, Ansi.AnsiSavedCol, Ansi.AnsiBold, Ansi.AnsiBlink, Ansi.AnsiReverse,
          Ansi.AnsiChanged, pc::TextAttr()};
}

}  // namespace

// A colour sequence met again is acted on from what it did the first time:
// over a thousand different ones (more than the table keeps, so slots are
// taken over), of up to 16 characters after ESC "[" and just past that,
// each several times from different colours, and near the end of the text.
// The screen and every field of the interpreter come out as feeding the
// same bytes one by one.
TEST_F(AnsiTest, ColourSequencesMetAgainDoWhatReadingThemDoes) {
  static const char* fields[] = {"0", "1", "5", "7", "30", "31", "34", "37", "38", "39", "40", "44", "47",
                                 "", "00", "01", "2", "99", "05", "3"};
  std::vector<std::string> sequences;
  unsigned x = 7;
  auto next = [&x](unsigned n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  while (sequences.size() < 1200) {
    std::string seq = E + "[";
    const unsigned count = next(6);
    for (unsigned k = 0; k < count; ++k) seq += std::string(k ? ";" : "") + fields[next(20)];
    if (next(8) == 0) seq += ";";
    seq += "m";
    sequences.push_back(seq);
  }
  sequences.push_back(E + "[1;2;3;4;5;6;7;31m");   // 16 characters after ESC [
  sequences.push_back(E + "[1;2;3;4;5;6;7;31;m");  // 17
  sequences.push_back(E + "[0;1;5;7;34;44;5m");
  std::string stream;
  for (int round = 0; round < 4; ++round) {
    for (size_t k = 0; k < sequences.size(); ++k) {
      stream += sequences[(k * 7 + round * 131) % sequences.size()];
      if (next(3) == 0) stream += "\xdb\xb1";
      if (next(50) == 0) stream += "\r\n";
    }
  }
  for (const std::string& tail : {std::string(), E + "[1;31m", "a" + E + "[0;5;44mb"}) {
    SCOPED_TRACE(tail);
    const std::string text = stream + tail;
    Feed(text);
    const FullState one = TakeFull();
    OutputTest::TearDown();
    OutputTest::SetUp();
    AnsiFeedText(text);
    EXPECT_TRUE(TakeFull() == one);
    OutputTest::TearDown();
    OutputTest::SetUp();
  }
}

}  // namespace molvan
