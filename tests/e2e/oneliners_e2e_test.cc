// The second example door, oneliners, as callers use it: on a MOLVAN board
// for a telnet caller (a code page 437 terminal and a UTF-8 one), and
// twenty nodes started from DOOR32.SYS files, all adding a line to the one
// wall at the same moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/e2e/remote_board.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kQuestion = "Add a one-liner? (y/N)";
constexpr const char* kLinePrompt = "Your one-liner:";
constexpr const char* kPause = "Press any key to continue...";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TerminalCase {
  const char* name;
  bool utf8;
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class OnelinersOnAMolvanBoard : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    nlohmann::json board = e2e::RemoteBoard(1);  // a telnet caller through the FOSSIL driver
    board["strings"] = {{"language", 1}, {"entries", {{"71", "@X0EPress any key to continue..."}}}};
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board, dir.path(), &error)) << error;
    std::filesystem::create_directories(dir.file("DOORS/ONELINER"));
  }
  testing_support::ScratchDir dir;
};

// Started in its own directory as a MOLVAN board starts a door: the
// built-in title (no ONELINER display file there), an empty wall, the
// caller's line added to ONELINER.DAT and shown, the pause prompt, exit 0.
TEST_P(OnelinersOnAMolvanBoard, ATelnetCallerAddsALine) {
  const TerminalCase& c = GetParam();
  e2e::TestCaller caller;
  caller.SetUtf8(c.utf8);
  e2e::RunOptions o;
  o.args = {"1"};
  o.cwd = dir.file("DOORS/ONELINER");
  o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}, {"MOLVAN_CONSOLE", "none"},
           {"MOLVAN_DOORDIR", std::nullopt}, {"MOLVAN_COM1", caller.Wiring() + (c.utf8 ? ",utf8" : ",cp437")}};
  e2e::Child door = e2e::Start(e2e::ProgramPath("oneliners"), o);
  ASSERT_TRUE(caller.Accept()) << door.Err();
  ASSERT_TRUE(caller.WaitForText(kQuestion)) << caller.Screen() << door.Err();
  EXPECT_THAT(caller.Screen(), HasSubstr("══ The One-Liner Wall of Harbour Lights ══"));
  EXPECT_THAT(caller.Screen(), HasSubstr("Nobody has written on the wall yet."));

  caller.Send("y");
  ASSERT_TRUE(caller.WaitForText(kLinePrompt)) << caller.Screen();
  // "ça va" as the caller's terminal sends it.
  caller.Send(c.utf8 ? "Hello from Ghent, \xC3\xA7" "a va?\r" : "Hello from Ghent, \x87" "a va?\r");
  ASSERT_TRUE(caller.WaitForText(kPause)) << caller.Screen();
  EXPECT_THAT(caller.Screen(), HasSubstr("Carla Caller Hello from Ghent, ça va?"));
  caller.Send("x");
  EXPECT_TRUE(caller.WaitForHangUp()) << door.Err();
  EXPECT_EQ(door.Wait(), 0) << door.Err();

  const std::vector<std::string> wall = Lines(ReadFile(dir.file("DOORS/ONELINER/ONELINER.DAT")));
  ASSERT_EQ(wall.size(), 1u);
  EXPECT_THAT(wall[0], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}\tCarla Caller\tHello from Ghent, ça va\\?"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, OnelinersOnAMolvanBoard,
                         ::testing::Values(TerminalCase{"CodePage437", false}, TerminalCase{"Utf8", true}),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// Twenty nodes, each started from its own DOOR32.SYS with its caller on a
// telnet line, share one door directory. All twenty answer the question,
// then all send their line at once: the wall has twenty whole lines, one
// from each node.
TEST(OnelinersFromDoor32, TwentyNodesAddALineAtOnce) {
  constexpr int kNodes = 20;
  testing_support::ScratchDir dir;
  std::filesystem::create_directories(dir.file("door"));
  std::vector<std::unique_ptr<e2e::TestCaller>> callers;
  std::vector<e2e::Child> doors;
  for (int n = 1; n <= kNodes; ++n) {
    const std::string node = "node" + std::to_string(n);
    std::filesystem::create_directories(dir.file(node));
    const std::string drop = dir.file(node + "/DOOR32.SYS");
    std::ofstream(drop, std::ios::binary) << "2\r\n-1\r\n38400\r\nHarness BBS\r\n" << n << "\r\nCaller " << n
                                          << "\r\ncaller" << n << "\r\n30\r\n60\r\n1\r\n"
                                          << n << "\r\n";
    callers.push_back(std::make_unique<e2e::TestCaller>());
    e2e::RunOptions o;
    o.args = {"-D", drop, "-W", callers.back()->Wiring()};
    o.cwd = dir.file(node);
    o.env = {{"MOLVAN", std::nullopt},       {"MOLVAN_CONSOLE", "none"},      {"MOLVAN_CONSOLE_SOCKET", "off"},
             {"MOLVAN_DOORDIR", dir.file("door")}, {"MOLVAN_DROPFILE", std::nullopt}, {"MOLVAN_COM1", std::nullopt}};
    doors.push_back(e2e::Start(e2e::ProgramPath("oneliners"), o));
  }
  for (int i = 0; i < kNodes; ++i) {
    ASSERT_TRUE(callers[i]->Accept(30000)) << "node " << i + 1 << ": " << doors[i].Err();
    ASSERT_TRUE(callers[i]->WaitForText(kQuestion, 30000)) << callers[i]->Screen() << doors[i].Err();
    callers[i]->Send("y");
  }
  for (int i = 0; i < kNodes; ++i) ASSERT_TRUE(callers[i]->WaitForText(kLinePrompt, 30000)) << callers[i]->Screen();
  // Each line long, so that a line cut or mixed with another shows.
  auto line = [](int n) { return "Node " + std::to_string(n) + " was here " + std::string(30, char('a' + n % 26)); };
  for (int i = 0; i < kNodes; ++i) callers[i]->Send(line(i + 1) + "\r");
  for (int i = 0; i < kNodes; ++i) {
    ASSERT_TRUE(callers[i]->WaitForText(kPause, 30000)) << callers[i]->Screen() << doors[i].Err();
    callers[i]->Send("x");
  }
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(doors[i].Wait(60), 0) << "node " << i + 1 << ": " << doors[i].Err();

  const std::vector<std::string> wall = Lines(ReadFile(dir.file("door/ONELINER.DAT")));
  EXPECT_EQ(wall.size(), size_t(kNodes));
  std::set<int> from;
  for (const std::string& l : wall) {
    const size_t tab1 = l.find('\t'), tab2 = l.rfind('\t');
    ASSERT_NE(tab1, tab2) << l;
    const int n = std::stoi(l.substr(tab1 + 1 + 6, tab2 - tab1 - 7));  // "callerN"
    EXPECT_EQ(l.substr(tab2 + 1), line(n)) << l;
    from.insert(n);
  }
  EXPECT_EQ(from.size(), size_t(kNodes)) << "one line from each node";
}

}  // namespace
