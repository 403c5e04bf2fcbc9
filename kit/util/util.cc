#include "kit/util/util.h"

#include <cmath>
#include <cstdio>

#include "pc/dos/system.h"

namespace molvan {

Text StripTrailingBackslash(const Text& s) {
  Text t = s;
  if (!t.empty() && t[t.size() - 1] == '\\') t.drop_back(1);
  return t;
}

Text StripColourCodes(const Text& s) {
  Text t;
  int i = 0;
  while (i < s.size() && t.size() < 79) {
    if (s[i] == '@' && (s[i + 1] == 'X' || s[i + 1] == 'x')) {
      i += 4;
      continue;
    }
    t += s[i++];
  }
  return t;
}

Text UpperCase(const Text& s) {
  Text t = s;
  for (int i = 0; i < t.size(); ++i)
    if (t[i] >= 'a' && t[i] <= 'z') t.at(i) = char(t[i] - 'a' + 'A');
  return t;
}

Text FitText(const Text& s, int width, bool pad) {
  Text t = s;
  t.truncate(width);
  if (pad)
    while (t.size() < width && t.size() < 255) t += ' ';
  return t;
}

Text WordAt(const Text& s, int n) {
  int i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && s[i] == ' ') ++i;
  };
  auto skipWord = [&] {
    while (i < s.size() && s[i] != ' ') ++i;
  };
  skipBlanks();
  for (int k = 1; k < n; ++k) {
    skipWord();
    skipBlanks();
  }
  int start = i;
  skipWord();
  return Text(s.view().substr(start, i - start));
}

bool TextToLong(const Text& s, int32_t& value) {
  value = 0;
  int i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
    if (v > 0x80000000LL) return false;  // beyond any signed 32-bit value
  }
  // Decimal or hexadecimal, the signed value must fit: $FFFFFFFF is not -1.
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int16_t TextToInt(const Text& s) {
  int32_t v;
  if (!TextToLong(s, v)) return 0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
}

namespace {

Text RightAligned(const char* digits, int width) {
  Text t;
  int len = int(std::strlen(digits));
  for (int i = len; i < width && t.size() < 255; ++i) t += ' ';
  t += digits;
  return t;
}

}  // namespace

Text IntToText(int16_t value, int width) { return LongToText(value, width); }

Text LongToText(int32_t value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  return RightAligned(buf, width);
}

Text RealToText(double value, int width) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", value);
  buf[255] = '\0';
  return RightAligned(buf, width);
}

Text TwoDigits(uint16_t value) {
  Text t;
  if (value < 100) {
    t += char('0' + value / 10);
    t += char('0' + value % 10);
    return t;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(value));
  t = buf;
  return t;
}

Text TimeText() {
  pc::DateTime t = pc::Now();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

Text ShortTimeText() {
  pc::DateTime t = pc::Now();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

Text DateText() {
  pc::DateTime t = pc::Now();
  int year = t.year < 2000 ? t.year - 1900 : t.year - 2000;
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(uint16_t(year));
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of two characters, as the minute stepping reads them.
int TwoDigitValue(const Text& s, int at) {
  if (IsDigit(s[at]) && IsDigit(s[at + 1])) return (s[at] - '0') * 10 + (s[at + 1] - '0');
  return TextToInt(Text(s.view().substr(at, 2)));
}

}  // namespace

int32_t SecondsBetween(const Text& from, const Text& to) {
  constexpr int32_t kFarthest = 2147483647;
  if (from.size() != 8 || to.size() != 8) return kFarthest;
  // The stepping below rebuilds the working time from digits and the
  // separators of `to`; a `to` that no clock shows is never reached, so it
  // counts as farthest away instead of stepping forever.
  bool reachable = IsDigit(to[0]) && IsDigit(to[1]) && IsDigit(to[3]) && IsDigit(to[4]) &&
                   TwoDigitValue(to, 0) <= 23 && TwoDigitValue(to, 3) <= 59;
  if (!reachable) return kFarthest;
  // Both times as a clock shows them: the stepping below comes round in
  // the difference of the minutes (a day when only the separators differ).
  const bool clockFrom = IsDigit(from[0]) && IsDigit(from[1]) && IsDigit(from[3]) && IsDigit(from[4]) &&
                         TwoDigitValue(from, 0) <= 23 && TwoDigitValue(from, 3) <= 59;
  if (clockFrom) {
    const int32_t f = TwoDigitValue(from, 0) * 60 + TwoDigitValue(from, 3);
    const int32_t t = TwoDigitValue(to, 0) * 60 + TwoDigitValue(to, 3);
    if (f == t) return from[2] == to[2] && from[5] == to[5] ? 0 : 24 * 60 * 60;
    return (t - f + 24 * 60) % (24 * 60) * 60;
  }
  Text work = Text(from.view().substr(0, 6)) + to.view().substr(6, 2);
  int32_t count = 0;
  // The working time comes round to every reachable `to` within a day and
  // one step; the bound only guards against a `from` that no clock shows.
  while (!(work == to)) {
    if (count > 24 * 60 + 1) {
      // A `from` with hours or minutes out of range: after one step it is a
      // proper clock time, so more than a day of steps means it never meets.
      return kFarthest;
    }
    int h = TwoDigitValue(work, 0);
    int m = TwoDigitValue(work, 3) + 1;
    ++count;
    if (h == 23 && m > 59) {
      h = 0;
      m = 0;
    } else if (m > 59) {
      m = 0;
      ++h;
    }
    work = TwoDigits(uint16_t(h)) + to[2] + TwoDigits(uint16_t(m)) + to.view().substr(5, 3);
  }
  return count * 60;
}

}  // namespace molvan
