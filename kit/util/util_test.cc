#include "kit/util/util.h"

#include <gtest/gtest.h>

#include "pc/dos/system.h"

namespace molvan {

namespace {

TEST(TextTest, AppendingBeyondCapacityDropsTheExcess) {
  Text t(std::string(250, 'a'));
  t += "bcdefgh";
  EXPECT_EQ(t.size(), 255);
  EXPECT_EQ(t.view().substr(250), "bcdef");
  Str<3> code = "ANSI";
  EXPECT_EQ(code, "ANS");
  Text joined = Text(std::string(200, 'x')) + Text(std::string(100, 'y'));
  EXPECT_EQ(joined.size(), 255);
}

TEST(UtilTest, StripTrailingBackslash) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"C:\\BBS\\", "C:\\BBS"}, {"\\", ""}, {"", ""}, {"C:\\\\", "C:\\"}, {"C:\\BBS", "C:\\BBS"},
  };
  for (auto& c : cases) EXPECT_EQ(StripTrailingBackslash(c.in), c.out) << c.in;
}

TEST(UtilTest, StripColourCodes) {
  EXPECT_EQ(StripColourCodes("@X0EHello @x07World"), "Hello World");
  EXPECT_EQ(StripColourCodes("@X01@X02A"), "A");
  EXPECT_EQ(StripColourCodes("a@b@USERNAME@"), "a@b@USERNAME@");
  EXPECT_EQ(StripColourCodes(Text(std::string(100, 'v'))), Text(std::string(79, 'v')));
  // A code cut short by the end of the text is skipped whole.
  EXPECT_EQ(StripColourCodes("ab@X1"), "ab");
}

TEST(UtilTest, UpperCaseTouchesOnlyLetters) {
  EXPECT_EQ(UpperCase("quick Qu1ck-\x81z"), "QUICK QU1CK-\x81Z");
}

TEST(UtilTest, FitText) {
  EXPECT_EQ(FitText("abcdef", 4, false), "abcd");
  EXPECT_EQ(FitText("abcdef", 4, true), "abcd");
  EXPECT_EQ(FitText("ab", 4, true), "ab  ");
  EXPECT_EQ(FitText("ab", 4, false), "ab");
  EXPECT_EQ(FitText("ab", 0, true), "");
}

TEST(UtilTest, WordAt) {
  Text s = "  one  two three";
  EXPECT_EQ(WordAt(s, 0), "one");
  EXPECT_EQ(WordAt(s, 1), "one");
  EXPECT_EQ(WordAt(s, 2), "two");
  EXPECT_EQ(WordAt(s, 3), "three");
  EXPECT_EQ(WordAt(s, 4), "");
  EXPECT_EQ(WordAt("A   ", 2), "");
  EXPECT_EQ(WordAt("", 1), "");
  EXPECT_EQ(WordAt("    ", 1), "");
}

TEST(UtilTest, TextToInt) {
  struct Case { const char* in; int16_t out; } cases[] = {
      {"12", 12},   {" 12", 12},      {"$1F", 31},        {"$1f", 31},     {"12 ", 0},
      {"x", 0},     {"300", 300},     {"-5", -5},         {"+7", 7},       {"", 0},
      {"-", 0},     {"$", 0},         {"2F8", 0},         {"$2F8", 760},   {"760", 760},
      {"65537", 1}, {"2147483648", 0}, {"-2147483648", 0}, {"$10000", 0},
      // Hexadecimal values outside the signed 32-bit range fail like decimal ones.
      {"$FFFFFFFF", 0}, {"$80000000", 0}, {"$100000000", 0}, {"$7FFFFFFF", -1}, {"-$80000000", 0},
      {"$7FFF0001", 1}, {"-$1", -1},
  };
  for (auto& c : cases) EXPECT_EQ(TextToInt(c.in), c.out) << '"' << c.in << '"';
  int32_t v = 1;
  EXPECT_FALSE(TextToLong("$FFFFFFFF", v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(TextToLong("-$80000000", v));
  EXPECT_EQ(v, INT32_MIN);
}

TEST(UtilTest, NumbersAsText) {
  EXPECT_EQ(IntToText(-5, 0), "-5");
  EXPECT_EQ(IntToText(42, 5), "   42");
  EXPECT_EQ(LongToText(123456, 3), "123456");
  EXPECT_EQ(LongToText(INT32_MIN, 0), "-2147483648");
  EXPECT_EQ(RealToText(749.6, 0), "750");
  EXPECT_EQ(RealToText(1234.4, 6), "  1234");
  EXPECT_EQ(RealToText(0.0, 0), "0");
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(12), "12");
  EXPECT_EQ(TwoDigits(123), "123");
}

TEST(UtilTest, ClockTexts) {
  pc::SetClock({1999, 12, 31, 5, 23, 59, 0, 0});
  EXPECT_EQ(TimeText(), "23:59:00");
  EXPECT_EQ(ShortTimeText(), "23:59");
  EXPECT_EQ(DateText(), "12-31-99");
  pc::SetClock({2005, 3, 7, 1, 8, 5, 9, 0});
  EXPECT_EQ(TimeText(), "08:05:09");
  EXPECT_EQ(DateText(), "03-07-05");
  pc::ResetClock();
}

TEST(UtilTest, SecondsBetween) {
  struct Case { const char* from; const char* to; int32_t out; } cases[] = {
      {"10:15:30", "10:15:59", 0},
      {"10:15:59", "10:16:00", 60},
      {"10:00:00", "09:59:00", 86340},
      {"23:50:00", "00:10:00", 1200},
      {"00:00:00", "23:59:59", 1439 * 60},
      {"10:00:00", "10:00", 2147483647},
      {"", "10:00:00", 2147483647},
      // A `to` that no clock shows counts as farthest away (and never stalls).
      {"10:00:00", "24:00:00", 2147483647},
      {"10:00:00", "10:60:00", 2147483647},
      {"10:00:00", "xx:xx:00", 2147483647},
      {"10:00:00", "1a:00:00", 2147483647},
      // Other separators than the clock's are taken from `to` and met.
      {"10:00:00", "10.05.00", 300},
      // A `from` out of range is brought onto the clock by the first step.
      {"10:99:00", "11:01:00", 120},
      // The same minute with other separators is met only a day later.
      {"10:00:00", "10.00.00", 86400},
      {"10:00:00", "10:00.00", 86400},
      {"23:59:10", "00:00:05", 60},
      {"00:01:00", "00:00:00", 1439 * 60},
      {" 9:05:00", "09:06:00", 60},
  };
  for (auto& c : cases) EXPECT_EQ(SecondsBetween(c.from, c.to), c.out) << c.from << " -> " << c.to;
}

// Every pair of clock minutes a few apart round the day, against the
// minutes the clock steps from one to the other.
TEST(UtilTest, SecondsBetweenClockTimesRoundTheDay) {
  for (int from = 0; from < 1440; from += 7) {
    for (int to = 0; to < 1440; to += 13) {
      const Text f = TwoDigits(uint16_t(from / 60)) + ":" + TwoDigits(uint16_t(from % 60)) + ":17";
      const Text t = TwoDigits(uint16_t(to / 60)) + ":" + TwoDigits(uint16_t(to % 60)) + ":42";
      EXPECT_EQ(SecondsBetween(f, t), (to - from + 1440) % 1440 * 60) << f.view() << " -> " << t.view();
    }
  }
}

}  // namespace

}  // namespace molvan
