// A whole board at once: 225 nodes of one board, each with its own drop
// file and its own telnet caller, all running together. Every caller gets
// his own report; with the example door all 225 wait at the same prompt
// and together use less than one core; when every caller hangs up, every
// node's status and log say so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Lays down one board directory for the suite, then runs two tests that each start one door
// process per node against it. Each test starts every door in a first pass and only then accepts
// callers and checks results in later passes, so the doors overlap instead of running one after
// another. Node n's caller and process stand at index n - 1 of two parallel vectors. The directory
// is shared by both tests and is not rewritten between them.
constexpr int kNodes = 225;
constexpr const char* kPause = "Press any key to continue...";

// Node n: the UART on COM1 (each process has its own line), caller
// "Caller n" from "Town n" in his own drop file MOLDOOR.n.
json ScaleBoard() {
  // The tests depend on these values. Users stand in falling order of messages, the order the
  // first test expects of the ranking; 5000 is the total it looks for; entry 71 has the same text
  // as kPause, so change both together.
  json b = json::parse(R"({
    "users": [{"name": "Ann Lee", "location": "Oslo", "messages": 1200, "calls": 300},
              {"name": "Bob Stone", "location": "Lyon", "messages": 900, "calls": 20},
              {"name": "Cid Moss", "location": "Riga", "messages": 700, "calls": 70}],
    "stats": [{"calls": 1000, "messages": 5000}],
    "strings": {"language": 1, "entries": {"71": "Press any key to continue...", "72": "More?"}},
    "files": {"C:\\BBS\\DISP\\BULLETIN.PCB": ["The bulletin for @USERNAME@ on node @NODE@."]}
  })");
  json nodes = json::array();
  for (int n = 1; n <= kNodes; ++n) {
    json node = json::parse(R"({
      "config": {"BoardName": "Harbour Lights", "SysopName": "Ada Sysop", "TextPath": "C:\\BBS\\TEXT",
                 "SystemPath": "C:\\BBS\\SYS", "CapturePath": "C:\\BBS\\CAP", "PortType": 2, "PortNumber": 1,
                 "BaudRate": 38400, "Parity": "N", "DataBits": 8, "StopBits": 1, "Lines25": true,
                 "HangupText": "Goodbye!", "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"Graphics": "ANS", "PageLength": 24, "SecondsLeft": 3600, "StartTime": "now", "Language": 1}})");
    node["node"] = n;
    node["drop"]["DropNode"] = n;
    node["drop"]["UserName"] = "Caller " + std::to_string(n);
    node["drop"]["Location"] = "Town " + std::to_string(n);
    nodes.push_back(node);
  }
  b["nodes"] = nodes;
  return b;
}

// Binary mode keeps CR LF and zero bytes as they are on disk. A file that cannot be opened gives
// an empty string, which the callers notice through their size and content checks.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ScaleTest : public ::testing::Test {
 protected:
  // The board is written once, not once per test. A failure is only recorded here; written_
  // carries it to SetUp, whose fatal assertion keeps the test bodies from running without a board.
  static void SetUpTestSuite() {
    dir_ = new testing_support::ScratchDir;
    std::string error;
    written_ = board::WriteBoard(ScaleBoard(), dir_->path(), &error);
    EXPECT_TRUE(written_) << error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(written_); }

  // Starts node n's door for its caller.
  e2e::Child StartNode(const char* program, int n, const std::string& arg, const e2e::TestCaller& caller) {
    e2e::RunOptions o;
    o.args = {std::to_string(n), arg};
    o.cwd = dir_->path();
    // Every door gets the same C:\BBS, with drive C placed in the scratch directory, so C:\BBS\SYS
    // of the config is BBS/SYS there. Only the COM1 wiring ties a process to its own caller.
    o.env = {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir_->path()}, {"MOLVAN_CONSOLE", "none"},
             {"MOLVAN_CONSOLE_SOCKET", "off"}, {"MOLVAN_COM1", caller.Wiring()}};
    o.timeoutSeconds = 120;
    return e2e::Start(e2e::ProgramPath(program), o);
  }
  std::string File(const std::string& name) const { return ReadFile(dir_->file(name)); }

  // Static because GoogleTest builds a new fixture object for each test, while the board must
  // outlive them all.
  static testing_support::ScratchDir* dir_;
  static bool written_;
};

testing_support::ScratchDir* ScaleTest::dir_ = nullptr;
bool ScaleTest::written_ = false;

// The report of node n lists its own number of writers: 1 to 3, by n.
int TopCountOf(int n) { return 1 + n % 3; }

TEST_F(ScaleTest, EveryCallerOfAFullBoardGetsHisOwnReport) {
  // Pointers keep each caller at a fixed address while the vector grows. Doors are declared last
  // and so are destroyed first, before the callers they talk to.
  std::vector<std::unique_ptr<e2e::TestCaller>> callers;
  std::vector<e2e::Child> doors;
  for (int n = 1; n <= kNodes; ++n) {
    callers.push_back(std::make_unique<e2e::TestCaller>());
    // Neighbouring nodes ask for different lengths: node 1 for 2 writers, node 2 for 3, node 3 for
    // 1. A report that reached the wrong neighbour would show.
    doors.push_back(StartNode("topwriters", n, std::to_string(TopCountOf(n)), *callers.back()));
    ASSERT_TRUE(doors.back().Started());
  }
  for (int n = 1; n <= kNodes; ++n) {
    e2e::TestCaller& caller = *callers[n - 1];
    ASSERT_TRUE(caller.Accept(60000)) << "node " << n << ": " << doors[n - 1].Err();
    EXPECT_TRUE(caller.WaitForHangUp(60000)) << "node " << n;
  }
  const char* names[] = {"Ann Lee", "Bob Stone", "Cid Moss"};
  for (int n = 1; n <= kNodes; ++n) {
    e2e::TestCaller& caller = *callers[n - 1];
    const int top = TopCountOf(n);
    EXPECT_EQ(doors[n - 1].Wait(60), 0) << "node " << n << ": " << doors[n - 1].Err();
    EXPECT_THAT(caller.Row(1), HasSubstr("The Top " + std::to_string(top) + " Best Message Writers!"))
        << "node " << n;
    // Absence is checked as well as presence: with top = 2, Ann Lee and Bob Stone must be on the
    // screen and Cid Moss must not.
    for (int i = 0; i < 3; ++i) {
      const bool listed = caller.Screen().find(names[i]) != std::string::npos;
      EXPECT_EQ(listed, i < top) << "node " << n << ": " << names[i] << "\n" << caller.Screen();
    }
    EXPECT_THAT(caller.Screen(), HasSubstr("Total Messages Posted: [  5.000]")) << "node " << n;
  }
}

TEST_F(ScaleTest, AFullBoardWaitingAtItsPromptUsesLessThanOneCore) {
  std::vector<std::unique_ptr<e2e::TestCaller>> callers;
  std::vector<e2e::Child> doors;
  for (int n = 1; n <= kNodes; ++n) {
    callers.push_back(std::make_unique<e2e::TestCaller>());
    doors.push_back(StartNode("bulletin", n, "0", *callers.back()));
    ASSERT_TRUE(doors.back().Started());
  }
  for (int n = 1; n <= kNodes; ++n) {
    e2e::TestCaller& caller = *callers[n - 1];
    ASSERT_TRUE(caller.Accept(60000)) << "node " << n << ": " << doors[n - 1].Err();
    // Fatal, because the measurement below means something only once every node has reached its
    // prompt.
    ASSERT_TRUE(caller.WaitForText(kPause, 60000)) << "node " << n << ": " << doors[n - 1].Err();
    EXPECT_THAT(caller.Screen(), HasSubstr("The bulletin for Caller " + std::to_string(n) + " on node " +
                                           std::to_string(n) + "."));
  }
  // All of them wait now: what they cost together over a few seconds.
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  // The difference of the two sums leaves out start-up cost. It holds only while every door is
  // running, since CpuTicks gives -1 for a process it cannot read.
  long before = 0;
  for (auto& d : doors) before += e2e::CpuTicks(d.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  long after = 0;
  for (auto& d : doors) after += e2e::CpuTicks(d.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Ticks to CPU seconds, then divided by the measured time, as the sleep may overrun. At 100
  // ticks a second, 200 ticks in 4 s are 2 CPU seconds, or 0.5 of a core.
  const double cores = double(after - before) / double(ticksPerSecond) / wall;
  EXPECT_LT(cores, 1.0) << (after - before) << " ticks in " << wall << " s";
  RecordProperty("cores", std::to_string(cores));
  std::cout << kNodes << " waiting nodes use " << cores << " of a core\n";

  // Every caller hangs up: every node ends with "Lost carrier".
  for (auto& c : callers) c->Close();
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_EQ(doors[n - 1].Wait(60), 0) << "node " << n << ": " << doors[n - 1].Err();
    EXPECT_THAT(doors[n - 1].Err(), HasSubstr("\u25A0 Lost carrier")) << "node " << n;
    const std::string node = File("BBS/SYS/NODE." + std::to_string(n));
    // Fatal, so that the fixed offsets below are read only from a record of full length.
    ASSERT_EQ(node.size(), 106u) << "node " << n;
    const std::string name = "Caller " + std::to_string(n);
    // The record opens with a length byte and then the name: for node 7, the byte 8 followed by
    // "Caller 7".
    EXPECT_EQ(node.substr(0, 1 + name.size()), char(name.size()) + name) << "node " << n;
    EXPECT_EQ(node[71], 0) << "node " << n;
    // MatchesRegex must match the whole text, so one extra or missing log line fails the node.
    const std::string log = File("BBS/CAP/LOG" + std::to_string(n) + ".TXT");
    // What the start-up chose, and the closing line.
    EXPECT_THAT(log, ::testing::MatchesRegex("[0-9:]{8}  Line: CP437\r\n"
                                             "[0-9:]{8}  BBS Closed \\(Lost carrier\\)\r\n"))
        << "node " << n;
  }
}

}  // namespace
