/*
 * Pins EventText's output column by column, with records built by Event and expected padding by
 * Fill36.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/console/events.h"

namespace molvan {

namespace {

EventRecord Event(const char* time, uint8_t flags, const char* param = "") {
  EventRecord e{};
  e.Time = time;
  e.Flags = flags;
  e.Param = param;
  return e;
}

// s must hold at most 36 characters, or the unsigned subtraction wraps to a huge count.
std::string Fill36(const std::string& s) { return s + std::string(36 - s.size(), ' '); }

TEST(EventTextTest, KindsAndTheirLabels) {
  struct Case {
    uint8_t flags;
    const char* param;
    std::string first36;
  };
  // Kinds 1, 5 and 9 get a parameter too, to show that it is left out.
  const Case cases[] = {
      {0x00, "", Fill36("12:00 No Event ")},
      {0x01, "ignored", Fill36("12:00 BBS Reset ")},
      {0x02, "", Fill36("12:00 Exit BBS ")},
      {0x03, "DOOR.BAT", Fill36("12:00 Online Door DOOR.BAT ")},
      {0x04, "7", Fill36("12:00 Cd Start Track:7 ")},
      {0x05, "x", Fill36("12:00 Cd Stop")},
      {0x06, "NEWS", Fill36("12:00 Type NEWS ")},
      {0x07, "MAINT", Fill36("12:00 Offline Door MAINT ")},
      {0x08, "3", Fill36("12:00 Beep 3 ")},
      {0x09, "x", Fill36("12:00 Forced Logoff ")},
      {0x0A, "x", std::string(36, ' ')},
      {0x0F, "x", std::string(36, ' ')},
  };
  for (const Case& c : cases) {
    Text t = EventText(Event("12:00", c.flags, c.param));
    // The cast prints the flags as a number on failure, as a uint8_t would stream as a character.
    EXPECT_EQ(t.size(), 50) << int(c.flags);
    EXPECT_EQ(t.str().substr(0, 36), c.first36) << int(c.flags);
  }
}

TEST(EventTextTest, ResetOfflineExample) {
  EXPECT_EQ(EventText(Event("04:00", 0x11)).str(), Fill36("04:00 BBS Reset ") + "  -    " + " " + " No   ");
}

TEST(EventTextTest, HookAndOnlineColumns) {
  EXPECT_EQ(EventText(Event("23:00", 0x90)).str().substr(36), "Offhook  No   ");
  EXPECT_EQ(EventText(Event("23:00", 0xC0)).str().substr(36), "Offhook  Both ");
  EXPECT_EQ(EventText(Event("23:00", 0x40)).str().substr(36), "Onhook   Both ");
  // 0x39 is kind 9 with both 0x20 and 0x10 set: the higher bit is tested first, so Yes wins, as
  // Offhook does for 0xC0 above.
  EXPECT_EQ(EventText(Event("23:00", 0x39)).str().substr(36), "  -      Yes  ");
}

TEST(EventTextTest, LongParameterIsCutAt36) {
  Text t = EventText(Event("01:00", 0x23, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
  // The time takes 5 characters and the label 13, which leaves 18 for the parameter: A to R.
  EXPECT_EQ(t.str().substr(0, 36), "01:00 Online Door ABCDEFGHIJKLMNOPQR");
}

}  // namespace

}  // namespace molvan
