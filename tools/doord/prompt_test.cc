/*
 * Feeds the two prompts byte strings cut at chosen places, as a connection might deliver them, and
 * checks the text kept, the echo and the bytes left over. FeedName drives a NamePrompt through
 * several pieces; the KeyPrompt cases each use one Feed call. The cuts matter as much as the
 * bytes, since the name prompt judges the client's echo by them.
 */
#include "tools/doord/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doord {
namespace {

using namespace std::string_literals;

// Feeds the pieces in turn until the prompt is done; the bytes it took,
// what it echoed, and what was left.
struct Fed {
  size_t taken = 0;
  std::string echo, left;
};

// Whatever the prompt does not take is collected in order: the rest of the piece in which the line
// ended, then each later piece whole. Echo from all pieces runs together in one string.
Fed FeedName(NamePrompt& p, const std::vector<std::string>& pieces) {
  Fed f;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (p.Done()) {
      f.left += pieces[i];
      continue;
    }
    const size_t n = p.Feed(pieces[i], f.echo);
    f.taken += n;
    f.left += pieces[i].substr(n);
  }
  return f;
}

// Strings with a NUL inside need the s suffix, since a plain literal would end at it. In the split
// command case, "An" without a line end turns echo on, 0xFF leaves the filter waiting, and the
// next pieces supply 0xFD and its option byte before the final "n". In the case of a whole line
// after telnet commands, the commands hold no text, so the echo is decided by "Ann\r\n" and stays
// off.
TEST(NamePromptTest, Forms) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool always;
    bool done;
    std::string typed, echo, left;
  } cases[] = {
      {"a line at once is not echoed", {"Ann Lee\r\n"}, false, true, "Ann Lee", "", ""},
      {"CR NUL", {"Ann\r\0"s}, false, true, "Ann", "", ""},
      {"a bare LF", {"Ann\n"}, false, true, "Ann", "", ""},
      {"a key at a time is echoed", {"A", "n", "n", "\r"}, false, true, "Ann", "Ann\r\n", ""},
      {"backspace and delete rub out", {"A", "x", "\x7f", "n", "y", "\b", "n", "\r"}, false, true, "Ann",
       "Ax\b \bny\b \bn\r\n", ""},
      {"backspace on nothing", {"\b", "A", "\r"}, false, true, "A", "A\r\n", ""},
      {"telnet commands are passed over",
       {"\xFF\xFB\x1F\xFF\xFA\x18\x00XTERM\xFF\xF0"s, "Ann\r\n"}, false, true, "Ann", "", ""},
      {"a command split across pieces", {"An\xFF", "\xFD", "\x01n\r\n"}, false, true, "Ann", "Ann\r\n", ""},
      {"arrow keys are passed over", {"A", "\x1b[D", "n\x1bOA", "n\r"}, false, true, "Ann", "Ann\r\n", ""},
      {"what follows the line is left", {"Ann\r\n1"}, false, true, "Ann", "", "1"},
      {"typed ahead in another piece is left", {"Ann\r\n", "2\r\n"}, false, true, "Ann", "", "2\r\n"},
      {"always echo", {"Ann\r\n"}, true, true, "Ann", "Ann\r\n", ""},
      {"not done without a line end", {"Ann"}, false, false, "Ann", "Ann", ""},
      {"UTF-8 rubbed out whole", {"J", "\xC3\xA9", "\x7f", "o", "\r"}, false, true, "Jo", "J\xC3\xA9\b \bo\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamePrompt p(c.always);
    const Fed f = FeedName(p, c.pieces);
    EXPECT_EQ(p.Done(), c.done);
    EXPECT_EQ(p.Typed(), c.typed);
    EXPECT_EQ(f.echo, c.echo);
    EXPECT_EQ(f.left, c.left);
  }
}

TEST(NamePromptTest, LimitsWhatItKeeps) {
  NamePrompt p(false, 5);
  std::string echo;
  // With room for 5, "fghij" is dropped, yet the line end after it must still finish the prompt.
  p.Feed("Abcdefghij\r\n", echo);
  EXPECT_TRUE(p.Done());
  EXPECT_EQ(p.Typed(), "Abcde");
}

TEST(NamePromptTest, ResetKeepsTheEchoDecision) {
  NamePrompt p;
  std::string echo;
  p.Feed("\r", echo);  // an empty line
  ASSERT_TRUE(p.Done());
  p.Reset();
  EXPECT_FALSE(p.Done());
  // The empty line was answered with CR LF and left the echo undecided. Reset carries that over,
  // so this "A", arriving without a line end, is what turns echo on.
  p.Feed("A", echo);
  EXPECT_EQ(echo, "\r\nA");  // an empty line says nothing of the client's echo
}

TEST(KeyPromptTest, TakesTheKeyAndItsLineEnd) {
  struct Case {
    const char* name;
    std::string in;
    bool done;
    char key;
    size_t taken;
  } cases[] = {
      {"a key", "2", true, '2', 1},
      {"a key and CR LF", "2\r\n", true, '2', 3},
      {"a key and CR NUL", "2\r\0"s, true, '2', 3},
      {"line ends and blanks before it", "\r\n \n2", true, '2', 5},
      {"a key and the door's input after it", "2\r\nhello", true, '2', 3},
      {"telnet before the key", "\xFF\xFB\x03q"s, true, 'q', 4},
      {"nothing but line ends", "\r\n", false, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPrompt k;
    // The count includes what was passed over: "\r\n \n2" is four skipped bytes and the key, 5 in
    // all, and a line end alone is used up without finishing the prompt.
    EXPECT_EQ(k.Feed(c.in), c.taken);
    EXPECT_EQ(k.Done(), c.done);
    if (c.done) {
      EXPECT_EQ(k.Key(), c.key);
    }
  }
}

}  // namespace
}  // namespace doord
