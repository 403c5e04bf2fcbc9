/*
 * Builds a fixed-width text from one event: the low four bits of Flags choose the label, the high
 * four fill two columns behind it. The widths add up as 36 + 7 + 1 + 6 = 50.
 */
#include "kit/console/events.h"

#include "kit/util/util.h"

namespace molvan {

namespace {

// Labels by kind; the kinds that show their parameter after the label.
constexpr const char* kLabels[10] = {
    " No Event ",       " BBS Reset ", " Exit BBS ",      " Online Door ", " Cd Start Track:",
    " Cd Stop",         " Type ",      " Offline Door ", " Beep ",        " Forced Logoff ",
};
constexpr bool kShowsParam[10] = {false, false, false, true, true, false, true, true, true, false};

}  // namespace

Text EventText(const EventRecord& event) {
  int kind = event.Flags & 0x0F;
  Text t;
  // Keeps the index inside both ten-entry tables; for higher kinds t stays empty and is padded.
  if (kind <= 9) {
    t = event.Time + kLabels[kind];
    if (kShowsParam[kind]) t = t + event.Param + " ";
  }
  t = FitText(t, 36, true);
  if (event.Flags & 0x80) t += "Offhook";
  else if (event.Flags & 0x40) t += "Onhook ";
  else t += "  -    ";
  t += " ";
  if (event.Flags & 0x20) t += " Yes  ";
  else if (event.Flags & 0x10) t += " No   ";
  else t += " Both ";
  return t;
}

}  // namespace molvan
