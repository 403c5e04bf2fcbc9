/*
 * One table of command lines is run through SetCommandLine, and both switch lookups and the index
 * after the switches are compared with each row.
 */
#include "pc/dos/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos/system.h"

namespace {

// Taken by value, since argv needs writable strings; the pointers need only last for the call,
// because SetCommandLine copies the text.
void CommandLine(std::vector<std::string> args) {
  // Inserted before the pointers are taken, as an insertion may move the strings.
  args.insert(args.begin(), "door");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  pc::SetCommandLine(int(argv.size()), argv.data());
}

struct SwitchCase {
  std::vector<std::string> args;
  bool drop;            // -D found
  std::string dropValue;
  bool wiring;          // -W found
  std::string wiringValue;
  // With "-d x.sys -w stdio 20" the two pairs fill 1 to 4, so this is 5.
  int first;            // the first argument after the switches
};

TEST(SwitchesTest, LeadingPairsOfADashAndALetter) {
  const SwitchCase cases[] = {
      {{}, false, "", false, "", 1},
      {{"3", "20"}, false, "", false, "", 1},
      {{"-D", "/bbs/DOOR32.SYS"}, true, "/bbs/DOOR32.SYS", false, "", 3},
      {{"-d", "x.sys", "-w", "stdio", "20"}, true, "x.sys", true, "stdio", 5},
      {{"-W", "connect:127.0.0.1:5000,raw", "-D", "f", "QUICK"}, true, "f", true, "connect:127.0.0.1:5000,raw", 5},
      {{"-1", "-D", "f"}, false, "", false, "", 1},        // a negative number is an argument
      {{"20", "-D", "f"}, false, "", false, "", 1},        // switches come first
      {{"-D"}, true, "", false, "", 3},                    // the value is missing
      {{"-D", "a", "-D", "b"}, true, "b", false, "", 5},   // the last one counts
      {{"--D", "a"}, false, "", false, "", 1},
  };
  for (const SwitchCase& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "'" + a + "' ";
    SCOPED_TRACE(trace);
    CommandLine(c.args);
    // A marker no row expects, so that the empty value of a lone "-D" is told from one never
    // stored.
    std::string value = "unset";
    EXPECT_EQ(pc::FindSwitch('D', value), c.drop);
    if (c.drop) {
      EXPECT_EQ(value, c.dropValue);
    }
    value = "unset";
    // Lower case here, upper case above: the letter asked for is folded too.
    EXPECT_EQ(pc::FindSwitch('w', value), c.wiring);
    if (c.wiring) {
      EXPECT_EQ(value, c.wiringValue);
    }
    EXPECT_EQ(pc::FirstArgumentAfterSwitches(), c.first);
  }
  CommandLine({});
}

}  // namespace
