// topwriters --bulletin: the report written as display files with no
// session, shown by the example door to a telnet caller exactly as the
// door's own report looks; replaced whole, never in part; failures leave
// the old files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tests/e2e/caller.h"
#include "tests/e2e/process.h"
#include "tests/support/testing.h"
#include "tools/board.h"

using namespace molvan;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kBulletin = "C:\\BBS\\DISP1\\BULLETIN";
constexpr const char* kPause = "Press any key to continue...";
constexpr int kReportLines = 4 + 15 + 2;  // header, 15 rows, rule and totals

json SampleBoard() {
  std::ifstream in(std::string(MOLVAN_SOURCE_DIR) + "/tools/sample/board.json");
  return json::parse(in);
}

// The caller's screen: each row's text, and the colours of every cell.
struct CallerScreen {
  std::vector<std::string> rows;
  std::vector<std::vector<std::pair<int, int>>> colours;
};

CallerScreen Capture(const e2e::TestCaller& caller, int rows) {
  CallerScreen s;
  for (int r = 1; r <= rows; ++r) {
    s.rows.push_back(caller.Row(r));
    std::vector<std::pair<int, int>> row;
    for (int c = 1; c <= 80; ++c) {
      int fg, bg;
      caller.CellColour(r, c, fg, bg);
      row.emplace_back(fg, bg);
    }
    s.colours.push_back(row);
  }
  return s;
}

class TopwritersBulletinTest : public ::testing::Test {
 protected:
  // The sample board with node 2's caller in the given graphics mode, and
  // the Red Baron (in Springfield @CLS@ Gotcha) among the first 15. Its own
  // bulletin (a .PCB, which ShowFile would prefer) is taken away.
  void WriteBoard(const char* graphics = "ANS") {
    json b = SampleBoard();
    for (json& node : b["nodes"])
      if (node["node"] == 2) node["drop"]["Graphics"] = graphics;
    for (json& user : b["users"])
      if (user["name"] == "@X4FRed Baron@X07") user["messages"] = 2500;
    std::string error;
    ASSERT_TRUE(board::WriteBoard(b, dir.path(), &error)) << error;
    fs::remove(dir.file("BBS/DISP1/BULLETIN.PCB"));
  }

  std::map<std::string, std::optional<std::string>> BoardEnv() {
    return {{"MOLVAN", "C:\\BBS"}, {"MOLVAN_DRIVE_C", dir.path()}};
  }

  e2e::RunResult WriteBulletin(std::vector<std::string> args = {kBulletin},
                               std::map<std::string, std::optional<std::string>> env = {},
                               const std::string& program = "") {
    e2e::RunOptions o;
    o.args = {"--bulletin"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.cwd = dir.path();
    o.env = BoardEnv();
    for (auto& [k, v] : env) o.env[k] = v;
    if (program.empty()) return e2e::Run(e2e::ProgramPath("topwriters"), o);
    // Another program runs topwriters (as another user).
    o.args.insert(o.args.begin(), e2e::ProgramPath("topwriters"));
    return e2e::Run(program, o);
  }

  // A door on node 2 with a telnet caller; its exit code.
  int RunWithCaller(const std::string& program, std::vector<std::string> args, e2e::TestCaller& caller,
                    const std::function<void()>& whileConnected) {
    e2e::RunOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.env = BoardEnv();
    o.env["MOLVAN_CONSOLE"] = "none";
    o.env["MOLVAN_CONSOLE_SOCKET"] = "off";
    o.env["MOLVAN_COM1"] = caller.Wiring();
    e2e::Child door = e2e::Start(e2e::ProgramPath(program), o);
    EXPECT_TRUE(caller.Accept()) << door.Err();
    whileConnected();
    return door.Wait();
  }

  std::string Ans() { return dir.read("BBS/DISP1/BULLETIN.ANS"); }
  std::string Asc() { return dir.read("BBS/DISP1/BULLETIN.ASC"); }
  void WriteOld() {
    ASSERT_TRUE(board::WriteBytes(dir.file("BBS/DISP1/BULLETIN.ANS"), "old ans\r\n\x1a", 10));
    ASSERT_TRUE(board::WriteBytes(dir.file("BBS/DISP1/BULLETIN.ASC"), "old asc\r\n\x1a", 10));
  }
  // Names in the display directory other than the two bulletin files.
  std::set<std::string> Strays() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.file("BBS/DISP1"))) {
      std::string n = e.path().filename().string();
      if (n != "BULLETIN.ANS" && n != "BULLETIN.ASC" && n.rfind("BULLETIN", 0) == 0) names.insert(n);
      if (n[0] == '.') names.insert(n);
    }
    return names;
  }

  testing_support::ScratchDir dir;
};

class SampleBulletinTest : public TopwritersBulletinTest, public ::testing::WithParamInterface<const char*> {};

// The example door shows the bulletin to a caller as the door's own report
// looks: every row's text and every cell's colours; a plain-text caller
// receives the very bytes. The sample board's users @HANGUP@, @X4FRed
// Baron@X07 and "Springfield @CLS@ Gotcha" are text, and the caller stays
// on the line to the pause prompt.
TEST_P(SampleBulletinTest, ExampleDoorShowsWhatTheDoorShows) {
  const char* graphics = GetParam();
  const bool plain = std::string(graphics) == "ASC";
  // The report's rows on the caller's screen; a plain-text caller's
  // terminal takes the clear (a form feed) as a line feed.
  const int rows = kReportLines + (plain ? 1 : 0);
  WriteBoard(graphics);
  e2e::RunResult w = WriteBulletin();
  ASSERT_EQ(w.exitCode, 0) << w.err;

  e2e::TestCaller doorCaller;
  EXPECT_EQ(RunWithCaller("topwriters", {"2"}, doorCaller, [&] { doorCaller.WaitForHangUp(); }), 0);
  const CallerScreen door = Capture(doorCaller, rows);
  ASSERT_THAT(doorCaller.Screen(), HasSubstr("The Top 15 Best Message Writers!"));
  EXPECT_THAT(doorCaller.Screen(), HasSubstr(" 7. @HANGUP@ "));

  e2e::TestCaller bulletinCaller;
  CallerScreen shown;
  EXPECT_EQ(RunWithCaller("bulletin", {"2", "0"}, bulletinCaller, [&] {
              ASSERT_TRUE(bulletinCaller.WaitForText(kPause)) << bulletinCaller.Screen();
              shown = Capture(bulletinCaller, rows);
              EXPECT_FALSE(bulletinCaller.HungUp());
              bulletinCaller.Send(" ");
            }),
            0);
  ASSERT_EQ(shown.rows.size(), door.rows.size());
  for (size_t r = 0; r < door.rows.size(); ++r) {
    EXPECT_EQ(shown.rows[r], door.rows[r]) << "row " << r + 1;
    EXPECT_EQ(shown.colours[r], door.colours[r]) << "colours of row " << r + 1;
  }
  const std::string screen = bulletinCaller.Screen();
  for (const char* text : {"@HANGUP@", " 6. @X4FRed Baron@X07 ", "Springfield @CLS@ Gotcha"})
    EXPECT_THAT(screen, HasSubstr(text));
  if (plain) {
    const std::string& got = bulletinCaller.Received();
    const std::string& want = doorCaller.Received();
    EXPECT_EQ(got.substr(0, want.size()), want) << "a plain-text caller gets other bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Graphics, SampleBulletinTest, ::testing::Values("ANS", "ASC"));

// No session: nothing of a node is written, one line names the files, and
// the files are DOS display files.
TEST_F(TopwritersBulletinTest, WritesTwoDisplayFilesWithoutASession) {
  WriteBoard();
  e2e::RunResult r = WriteBulletin();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Wrote ") + kBulletin + ".ANS and " + kBulletin + ".ASC\n");
  EXPECT_EQ(r.err, "");
  for (const char* f : {"BBS/MAIN/NODE.1", "BBS/MAIN/NODE.2", "BBS/CAPTURE/LOG1.TXT", "BBS/CAPTURE/LOG2.TXT",
                        "BBS/CAPTURE/MOLCAP.1", "BBS/CAPTURE/MOLCAP.2", "BBS/NODE1.SCREEN"})
    EXPECT_FALSE(dir.exists(f)) << f;
  for (const std::string& file : {Ans(), Asc()}) {
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(file.substr(file.size() - 3), "\r\n\x1a");
    size_t lines = 0;
    for (size_t i = 0; i < file.size(); ++i) {
      if (file[i] == '\n') {
        EXPECT_EQ(file[i - 1], '\r') << "a line end without CR";
        ++lines;
      }
    }
    EXPECT_EQ(lines, size_t(kReportLines));
    EXPECT_EQ(file.find('\x1a'), file.size() - 1);
  }
  EXPECT_THAT(Ans(), HasSubstr("\x1b[1;33;40m"));
  EXPECT_EQ(Asc().find('\x1b'), std::string::npos) << "colour in the plain file";
  EXPECT_THAT(Asc(), HasSubstr("The Top 15 Best Message Writers!"));
  EXPECT_TRUE(Strays().empty());

  // The list length as the door takes it.
  struct Count {
    const char* arg;
    size_t rows;
  } counts[] = {{"30", 30}, {"1", 1}, {"QUICK", 15}, {"31", 15}, {"0", 15}, {"abc", 15}};
  for (const Count& c : counts) {
    ASSERT_EQ(WriteBulletin({kBulletin, c.arg}).exitCode, 0) << c.arg;
    std::string asc = Asc();
    EXPECT_THAT(asc, HasSubstr("The Top " + std::to_string(c.rows) + " Best")) << c.arg;
    size_t lines = 0;
    for (char ch : asc) lines += ch == '\n';
    EXPECT_EQ(lines, 4 + c.rows + 2) << c.arg;
  }
}

// PATH as everywhere: a DOS path whose names match the files' without
// regard to case (an old BULLETIN.ANS is replaced, not joined by a
// bulletin.ANS), or a host path.
TEST_F(TopwritersBulletinTest, PathIsADosPathOrAHostPath) {
  WriteBoard();
  WriteOld();
  const size_t before = std::distance(fs::directory_iterator(dir.file("BBS/DISP1")), fs::directory_iterator());
  ASSERT_EQ(WriteBulletin({"c:\\bbs\\disp1\\bulletin"}).exitCode, 0);
  EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir.file("BBS/DISP1")), fs::directory_iterator())), before);
  EXPECT_THAT(Ans(), HasSubstr("Best Message Writers!"));
  EXPECT_THAT(Asc(), HasSubstr("Best Message Writers!"));

  const std::string host = dir.file("BBS/DISP1/TOPHOST");
  e2e::RunResult r = WriteBulletin({host});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + host + ".ANS and " + host + ".ASC\n");
  EXPECT_EQ(dir.read("BBS/DISP1/TOPHOST.ANS"), Ans());
  EXPECT_EQ(dir.read("BBS/DISP1/TOPHOST.ASC"), Asc());
}

TEST_F(TopwritersBulletinTest, MissingUserBaseWritesNothing) {
  WriteBoard();
  WriteOld();
  fs::remove(dir.file("BBS/MAIN/USERS.DAT"));
  e2e::RunResult r = WriteBulletin();
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("File not found [C:\\BBS\\MAIN\\USERS.DAT]"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Ans(), std::string("old ans\r\n\x1a"));
  EXPECT_EQ(Asc(), std::string("old asc\r\n\x1a"));
}

TEST_F(TopwritersBulletinTest, BadCommandLinesAndMissingHome) {
  WriteBoard();
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> molvan;
    int exitCode;
    const char* message;
  } cases[] = {
      {{}, "C:\\BBS", 1, "usage: topwriters --bulletin PATH [count]"},
      {{kBulletin, "15", "x"}, "C:\\BBS", 1, "usage"},
      {{"C:\\BBS\\DISP1\\"}, "C:\\BBS", 1, "usage"},
      {{"C:\\BBS\\DISP1\\BULLETIN.ANS"}, "C:\\BBS", 1, "without extension"},
      {{kBulletin}, std::nullopt, 1, "SET MOLVAN="},
      {{kBulletin}, "C:\\NOBBS", 2, "no node configuration"},
  };
  for (const Case& c : cases) {
    e2e::RunResult r = WriteBulletin(c.args, {{"MOLVAN", c.molvan}});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.message;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(dir.exists("BBS/DISP1/BULLETIN.ANS"));
  EXPECT_FALSE(dir.exists("BBS/DISP1/BULLETIN.ANS.ANS"));
  EXPECT_FALSE(dir.exists("BBS/DISP1/.ANS"));
}

// A target directory that is missing or may not be written, and a target
// file that is read-only: the DOS error, nothing half-done, the old files
// as they were.
TEST_F(TopwritersBulletinTest, TargetThatCannotBeWritten) {
  WriteBoard();
  e2e::RunResult missing = WriteBulletin({"C:\\BBS\\NODISP\\BULLETIN"});
  EXPECT_EQ(missing.exitCode, 3) << missing.err;
  EXPECT_THAT(missing.err, HasSubstr("C:\\BBS\\NODISP\\BULLETIN.ANS"));
  EXPECT_FALSE(dir.exists("BBS/NODISP"));

  // PATH.ASC read-only: PATH.ANS, already replaced by then, is put back.
  WriteOld();
  fs::permissions(dir.file("BBS/DISP1/BULLETIN.ASC"), fs::perms::owner_read | fs::perms::group_read);
  e2e::RunResult readOnlyFile = WriteBulletin();
  EXPECT_EQ(readOnlyFile.exitCode, 5) << readOnlyFile.err;
  EXPECT_THAT(readOnlyFile.err, HasSubstr("BULLETIN.ASC: access denied"));
  EXPECT_EQ(Ans(), std::string("old ans\r\n\x1a"));
  EXPECT_EQ(Asc(), std::string("old asc\r\n\x1a"));
  EXPECT_TRUE(Strays().empty());
  fs::permissions(dir.file("BBS/DISP1/BULLETIN.ASC"), fs::perms::owner_write, fs::perm_options::add);

  // A directory the sysop's job may not write. Root may write any, so then
  // the job runs as nobody, with the board's files open to all.
  WriteOld();
  std::string runAs;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to run as another user";
    runAs = "/usr/bin/setpriv";
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      fs::permissions(e.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(dir.file("BBS/DISP1"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::vector<std::string> args = {kBulletin};
  if (!runAs.empty()) {
    // setpriv's own arguments, then the program and its own.
    e2e::RunOptions o;
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", e2e::ProgramPath("topwriters"), "--bulletin",
              kBulletin};
    o.cwd = dir.path();
    o.env = BoardEnv();
    e2e::RunResult r = e2e::Run(runAs, o);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_THAT(r.err, HasSubstr("BULLETIN.ANS: access denied"));
  } else {
    e2e::RunResult r = WriteBulletin(args);
    EXPECT_EQ(r.exitCode, 5) << r.err;
  }
  fs::permissions(dir.file("BBS/DISP1"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Ans(), std::string("old ans\r\n\x1a"));
  EXPECT_EQ(Asc(), std::string("old asc\r\n\x1a"));
  EXPECT_TRUE(Strays().empty());
}

// Every file operation of the run failing in turn: each run either writes
// both files whole or leaves both old ones, and never leaves a temporary.
// (A file that the door only tests for, LAUREL.INI or a statistics file,
// counts as missing when its test fails: a whole bulletin all the same.)
TEST_F(TopwritersBulletinTest, AnyFailingFileOperationLeavesTheOldFiles) {
  WriteBoard();
  ASSERT_EQ(WriteBulletin().exitCode, 0);
  const std::string newAns = Ans(), newAsc = Asc();
  bool clean = false;
  int failed = 0;
  for (int n = 1; n < 500 && !clean; ++n) {
    WriteOld();
    e2e::RunResult r = WriteBulletin({kBulletin}, {{"MOLVAN_FAIL_FILE_OP", std::to_string(n)}});
    const bool injected = r.err.find("injected failure") != std::string::npos;
    clean = !injected;
    if (r.exitCode == 0) {
      for (const std::string& file : {Ans(), Asc()}) {
        size_t lines = 0;
        for (char ch : file) lines += ch == '\n';
        EXPECT_EQ(lines, size_t(kReportLines)) << "operation " << n;
        EXPECT_EQ(file.back(), '\x1a') << "operation " << n;
      }
      if (clean) {
        EXPECT_EQ(Ans(), newAns);
        EXPECT_EQ(Asc(), newAsc);
      }
    } else {
      ++failed;
      EXPECT_TRUE(injected) << r.err;
      EXPECT_EQ(Ans(), std::string("old ans\r\n\x1a")) << "operation " << n << "\n" << r.err;
      EXPECT_EQ(Asc(), std::string("old asc\r\n\x1a")) << "operation " << n << "\n" << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(Strays().empty()) << "operation " << n;
  }
  EXPECT_TRUE(clean) << "the run never got past its injected failures";
  EXPECT_GT(failed, 5);
}

// A reader that reads the bulletin over and over while it is rewritten
// sees one whole version or the other, never a part.
TEST_F(TopwritersBulletinTest, ReaderNeverSeesAPartialFile) {
  WriteBoard();
  ASSERT_EQ(WriteBulletin({kBulletin, "5"}).exitCode, 0);
  const std::string shortAns = Ans();
  ASSERT_EQ(WriteBulletin({kBulletin, "30"}).exitCode, 0);
  const std::string longAns = Ans();
  ASSERT_NE(shortAns, longAns);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0}, partial{0};
  std::thread reader([&] {
    const std::string path = dir.file("BBS/DISP1/BULLETIN.ANS");
    while (!stop.load()) {
      std::ifstream in(path, std::ios::binary);
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (got != shortAns && got != longAns) partial.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 40; ++i) {
    e2e::RunResult r = WriteBulletin({kBulletin, i % 2 ? "30" : "5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  stop = true;
  reader.join();
  EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
  EXPECT_GT(reads.load(), 40);
}

}  // namespace
