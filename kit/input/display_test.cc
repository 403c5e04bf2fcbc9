#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/input/display.h"
#include "kit/output/ansi.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/line/loopback.h"
#include "pc/video/console.h"
#include "tests/support/loopback_port.h"
#include "tests/support/testing.h"
#include "tools/board.h"

namespace molvan {

using namespace testing_support;

namespace {

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKit();
    CreateSessionObjects();
    NodeNumber = 1;
    DropInfo.LocalMode = 1;
    DropInfo.Graphics = "ASC";
    DropInfo.ConfCode = "002";
    DropInfo.PageLength = 200;  // no page-end prompt in these tests
    Root->Session->LineCount = 1;
  }
  void TearDown() override { ResetKit(); }

  void Write(const std::string& name, const std::vector<std::string>& lines) {
    ASSERT_TRUE(board::WriteLines(dir.file(name), lines));
  }
  Text Name(const std::string& base) { return Text(dir.path() + "/" + base); }
  std::string Row(int row) {
    std::string s = ScreenRow(row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  ScratchDir dir;
};

// A display file that is not a regular file once had the line reader spin
// on /dev/zero for minutes; a FIFO would have waited for a writer. Both
// are missing files now.
TEST_F(DisplayTest, ADisplayFileThatIsNotARegularFileIsMissing) {
  ASSERT_EQ(symlink("/dev/zero", dir.file("ZERO.TXT").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("FIFO.TXT").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("DIR.TXT"));
  for (const char* name : {"ZERO.TXT", "FIFO.TXT", "DIR.TXT"}) {
    EXPECT_FALSE(ShowFile(Name(name))) << name;
    EXPECT_FALSE(ShowFilePlain(Name(name))) << name;
  }
  EXPECT_EQ(Row(1), "");
  EXPECT_TRUE(Root->Session->PagingOn);
}

// A line that never ends (a huge file without line ends) no longer holds
// off a termination request until all of it is shown.
TEST_F(DisplayTest, ALineThatRunsLongStillSeesATerminationRequest) {
  {
    std::ofstream out(dir.file("LONG.TXT"), std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) out << block;  // 64 MiB, one line
  }
  pc::AcceptTerminationRequests();
  ASSERT_TRUE(pc::NoteTerminationRequest(SIGTERM));
  EXPECT_EQ(RunToExit([&] { ShowFile(Name("LONG.TXT")); }), 0);
  pc::ResetTerminationRequests();
}

TEST_F(DisplayTest, AllRuleShowFilePrefersTheConferenceVariant) {
  Write("NEWSALL.PCB", {"all conferences"});
  Write("NEWS002.PCB", {"conference two"});
  EXPECT_TRUE(ShowFile(Name("NEWSALL")));
  EXPECT_EQ(Row(1), "conference two");
}

TEST_F(DisplayTest, AllRuleShowFilePlainPrefersTheGivenName) {
  Write("NEWSALL.PCB", {"all conferences"});
  Write("NEWS002.PCB", {"conference two"});
  EXPECT_TRUE(ShowFilePlain(Name("NEWSALL")));
  EXPECT_EQ(Row(1), "all conferences");
}

TEST_F(DisplayTest, AllRuleShowFilePlainFallsBackToTheConference) {
  Write("NEWS002.ASC", {"conference two"});
  EXPECT_TRUE(ShowFilePlain(Name("newsall")));
  EXPECT_EQ(Row(1), "conference two");
}

TEST_F(DisplayTest, AllRuleThenExtensionRuleFollowsTheCallersMode) {
  Write("NEWS002.ANS", {"ansi news"});
  EXPECT_FALSE(ShowFile(Name("NEWSALL")));  // NEWS002.ASC does not exist
  EXPECT_EQ(Row(1), "");
  DropInfo.Graphics = "ANS";
  EXPECT_TRUE(ShowFile(Name("NEWSALL")));
  EXPECT_EQ(Row(1), "ansi news");
}

TEST_F(DisplayTest, PcbIsShownToEveryCaller) {
  Write("LOGOFF.PCB", {"pcb logoff"});
  Write("LOGOFF.ANS", {"ansi logoff"});
  for (const char* mode : {"ANS", "ASC"}) {
    pc::ConsoleReset(25);
    DropInfo.Graphics = mode;
    EXPECT_TRUE(ShowFile(Name("LOGOFF")));
    EXPECT_EQ(Row(1), "pcb logoff") << mode;
  }
}

TEST_F(DisplayTest, NameWithExtensionIsUsedUnchanged) {
  Write("NOTICE.TXT", {"notice"});
  Write("NOTICE.TXT.PCB", {"wrong"});
  EXPECT_TRUE(ShowFile(Name("NOTICE.TXT")));
  EXPECT_EQ(Row(1), "notice");
}

TEST_F(DisplayTest, ShowFileExpandsColourCodesShowFilePlainDoesNot) {
  Write("HELLO.PCB", {"@X0EHello"});
  DropInfo.Graphics = "ANS";  // a plain-text caller gets no colours
  EXPECT_TRUE(ShowFile(Name("HELLO")));
  EXPECT_EQ(Row(1), "Hello");
  EXPECT_EQ(ScreenAttr(1, 1), 0x0Eu);
  pc::ConsoleReset(25);
  EXPECT_TRUE(ShowFilePlain(Name("HELLO")));
  EXPECT_EQ(Row(1), "@X0EHello");
}

TEST_F(DisplayTest, ShowFileEndsLinesButNotTheLast) {
  Write("THREE.ASC", {"one", "two", "three"});
  EXPECT_TRUE(ShowFile(Name("THREE")));
  EXPECT_EQ(Row(1), "one");
  EXPECT_EQ(Row(2), "two");
  EXPECT_EQ(Row(3), "three");
  EXPECT_EQ(pc::WhereY(), 3);
  EXPECT_EQ(pc::WhereX(), 6);
}

TEST_F(DisplayTest, LongLineIsPrintedInPiecesWithoutBreaks) {
  std::string line;
  for (int i = 0; i < 600; ++i) line += char('a' + i % 26);
  Write("LONG.ASC", {line, "next"});
  EXPECT_TRUE(ShowFile(Name("LONG")));
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(Row(row), line.substr((row - 1) * 80, 80)) << row;
  EXPECT_EQ(Row(8), line.substr(560));
  EXPECT_EQ(Row(9), "next");
}

TEST_F(DisplayTest, ShowFilePlainCutsLinesAt255) {
  Write("LONG.ASC", {std::string(300, 'x'), "next"});
  EXPECT_TRUE(ShowFilePlain(Name("LONG")));
  EXPECT_EQ(Row(4), std::string(15, 'x'));
  EXPECT_EQ(Row(5), "next");
}

TEST_F(DisplayTest, SkipDisplaysShowsNothing) {
  Write("NEWS.ASC", {"news"});
  Root->Session->SkipDisplays = true;
  EXPECT_TRUE(ShowFile(Name("NEWS")));
  EXPECT_TRUE(ShowFilePlain(Name("NEWS")));
  EXPECT_EQ(Row(1), "");
  EXPECT_TRUE(Root->Session->PagingOn);
}

// N at a page end of the display stops it after that line, and is
// cleared.
TEST_F(DisplayTest, AStopAnsweredInTheDisplayEndsItAfterTheLine) {
  Write("NEWS.ASC", {"first", "second", "third", "fourth"});
  DropInfo.PageLength = 2;
  Root->Session->PagingOn = true;
  Root->Session->LineCount = 0;
  Root->Session->TimeWarned = true;  // no low-time warning while the prompt waits
  for (char key : std::string("N\r")) pc::KeyboardPush(uint8_t(key));
  EXPECT_TRUE(ShowFile(Name("NEWS")));
  EXPECT_EQ(Row(1), "first");
  EXPECT_EQ(Row(2), "second");
  EXPECT_EQ(Row(3), "");  // the prompt, erased
  EXPECT_EQ(Row(4), "");
  EXPECT_FALSE(Root->Session->StopDisplay);
}

// Regression: N answered outside a display (at a page end of the door's
// own lines, or of the line after a display) stayed set, and the next
// display stopped after its first line. It belongs to the output it came
// in; a display that begins later is shown whole.
TEST_F(DisplayTest, AStopAnsweredBeforeTheDisplayStopsNothing) {
  Write("NEWS.ASC", {"first", "second"});
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain);
    pc::ConsoleReset(25);
    Root->Session->StopDisplay = true;
    EXPECT_TRUE(plain ? ShowFilePlain(Name("NEWS")) : ShowFile(Name("NEWS")));
    EXPECT_EQ(Row(1), "first");
    EXPECT_EQ(Row(2), "second");
    EXPECT_FALSE(Root->Session->StopDisplay);
  }
}

TEST_F(DisplayTest, MissingFileTurnsPagingOnAllTheSame) {
  SessionState& s = *Root->Session;
  s.LineCount = 9;
  EXPECT_FALSE(ShowFile(Name("NONE")));
  EXPECT_TRUE(s.PagingOn);
  EXPECT_EQ(s.LineCount, 1);  // paging was off

  s.LineCount = 9;
  EXPECT_FALSE(ShowFile(Name("NONE")));
  EXPECT_EQ(s.LineCount, 9);  // paging was on

  s.PagingOn = false;
  EXPECT_FALSE(ShowFilePlain(Name("NONE")));
  EXPECT_TRUE(s.PagingOn);
  EXPECT_EQ(s.LineCount, 9);
}

}  // namespace

namespace {

// ShowFile reads whole blocks and hands pieces that need no expansion on
// without expanding them: the caller, the capture file and the screen get
// exactly what printing each piece by PrintFromHeap gives, pieces cut
// before each ESC and at 255 characters.
class DisplayRoadTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    pc::LinesReset();
    loop = testing_support::OpenLoopbackPort(1, 38400);  // FOSSIL
    DropInfo.Graphics = "ANS";
    DropInfo.UserName = "Bo";
  }
  void TearDown() override {
    if (CaptureFile.isOpen()) pc::TextClose(CaptureFile);
    DropInfo.CaptureOn = 0;
    PortClose();
    pc::LinesReset();
    DisplayTest::TearDown();
  }
  void StartCapture(const std::string& name) {
    std::filesystem::remove(dir.file(name));
    ASSERT_EQ(pc::TextCreate(CaptureFile, dir.file(name)), 0);
    DropInfo.CaptureOn = 1;
  }
  std::string StopCapture(const std::string& name) {
    pc::TextClose(CaptureFile);
    DropInfo.CaptureOn = 0;
    return dir.read(name);
  }
  std::string Sent() {
    PortFlush();
    return pc::LoopbackTake(loop);
  }
  std::string Screen() {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += Row(row) + "\n";
    return s;
  }
  // The pieces of a line as the display loop cuts them, each printed.
  static void PrintByPieces(const std::string& line) {
    Text piece;
    for (char c : line) {
      if (c == 27 || piece.size() == Text::capacity()) {
        if (!piece.empty()) PrintFromHeap(piece);
        piece.clear();
      }
      piece += c;
    }
    if (!piece.empty()) PrintFromHeap(piece);
  }

  struct Session {
    const char* name;
    bool local;
    bool capture;
  };
  static constexpr Session kSessions[] = {
      {"local", true, false}, {"local, captured", true, true}, {"remote", false, false}, {"remote, captured", false, true}};
  // What a session ends with: screen, caller, capture, cursor, interpreter.
  struct Outcome {
    std::string video, sent, captured;
    int col, row;
    uint8_t attr, lineCount;
    std::string pending;
    int16_t fore, back, param;
    bool bold, blink, reverse, changed;
    bool operator==(const Outcome&) const = default;
  };
  // The lines shown in the session, by ShowFile of `file` (which holds
  // them) or printed piece by piece.
  Outcome Show(const Session& session, const std::string& file, const std::vector<std::string>& lines, bool byFile) {
    pc::ConsoleReset(25);
    AnsiReset();
    Root->Session->LineCount = 1;
    Root->Session->PagingOn = true;
    DropInfo.LocalMode = session.local;
    if (session.capture) StartCapture("SHOWN.CAP");
    if (byFile) {
      EXPECT_TRUE(ShowFile(Name(file)));
    } else {
      for (size_t i = 0; i < lines.size(); ++i) {
        PrintByPieces(lines[i]);
        if (i + 1 < lines.size()) PrintLine(Text());
      }
    }
    Outcome o;
    o.video.assign(reinterpret_cast<const char*>(pc::VideoMemory()), pc::kVideoMemoryBytes);
    if (session.capture) o.captured = StopCapture("SHOWN.CAP");
    DropInfo.LocalMode = 0;
    o.sent = Sent();
    pc::ScreenCursor(o.col, o.row);
    o.attr = pc::TextAttr();
    o.lineCount = Root->Session->LineCount;
    o.pending = Ansi.AnsiPending.str();
    o.fore = Ansi.AnsiFore;
    o.back = Ansi.AnsiBack;
    o.param = Ansi.AnsiParam;
    o.bold = Ansi.AnsiBold;
    o.blink = Ansi.AnsiBlink;
    o.reverse = Ansi.AnsiReverse;
    o.changed = Ansi.AnsiChanged;
    return o;
  }
  // Every session gets from the file what printing its pieces gives.
  void ExpectFileDeliversWhatPiecesDo(const std::string& file, const std::vector<std::string>& lines) {
    for (const Session& session : kSessions) {
      const Outcome byFile = Show(session, file, lines, true);
      const Outcome byPieces = Show(session, file, lines, false);
      EXPECT_TRUE(byFile == byPieces) << session.name;
      EXPECT_EQ(byFile.sent.empty(), session.local) << session.name;
      EXPECT_EQ(byFile.captured.empty(), !session.capture) << session.name;
    }
  }

  pc::Line* loop = nullptr;
};

TEST_F(DisplayRoadTest, BlocksAndUnexpandedPiecesDeliverWhatPiecesDo) {
  std::string longLine;
  for (int i = 0; i < 700; ++i) longLine += char('a' + i % 26);
  const std::vector<std::string> lines = {
      "\x1b[1;33m\xdb\xdb\x1b[0m plain \x1b[44m blue \x1b[2;5H moved",
      "@X0EHi @NAME@: \x1b[31mred\x1b[0m and @X07grey: A5@",
      longLine,
      longLine.substr(0, 250) + "\x1b[1m" + longLine.substr(0, 300) + "@NAME@",
      "",
      "\x1b[",
      "ends on an open \x1b[1",
      "last",
  };
  Write("ART.ANS", lines);
  StartCapture("BYFILE.CAP");
  EXPECT_TRUE(ShowFile(Name("ART")));
  const std::string capturedByFile = StopCapture("BYFILE.CAP"), sentByFile = Sent(), screenByFile = Screen();

  pc::ConsoleReset(25);
  AnsiReset();
  StartCapture("BYPIECE.CAP");
  for (size_t i = 0; i < lines.size(); ++i) {
    PrintByPieces(lines[i]);
    if (i + 1 < lines.size()) PrintLine(Text());
  }
  const std::string capturedByPiece = StopCapture("BYPIECE.CAP");
  EXPECT_EQ(sentByFile, Sent());
  EXPECT_EQ(capturedByFile, capturedByPiece);
  EXPECT_EQ(screenByFile, Screen());
  EXPECT_NE(sentByFile.find("Hi Bo"), std::string::npos);
}

// Lines longer than the reader's 64 KiB block, of art, markup and broken
// sequences: a local session without capture has each run of unexpanded
// pieces drawn in one go, the others print piece by piece; pieces begun in
// one block end in the next. Screen, cursor, interpreter, line count,
// caller and capture file all come out as printing the pieces gives them.
TEST_F(DisplayRoadTest, LongLinesInEverySessionDeliverWhatPiecesDo) {
  const std::vector<std::string> fragments = {
      "\x1b[1;33m", "\x1b[0;34;44m", "\x1b[37m", "\x1b[m", "\x1b[;5m", "\x1b[1;;m", "\x1b[5C", "\x1b[123m",
      "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25m", "\x1b[2;", "\x1b",
      "\xdb\xdb\xb1", "\xb0", " ", "@X1E", "@X07", "@NAME@", "@NAME@:A9@", "a:b", "@", "\t", "\b",
  };
  std::vector<std::string> lines;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int line = 0; line < 12; ++line) {
    std::string text;
    const size_t length = line % 3 == 0 ? 70000 : next(3000);
    while (text.size() < length) {
      if (next(4) == 0) text += std::string(next(600), char('a' + next(26)));
      text += fragments[next(uint32_t(fragments.size()))];
    }
    lines.push_back(text);
  }
  Write("LONG.ANS", lines);

  ExpectFileDeliversWhatPiecesDo("LONG", lines);
}

// Colour codes where the pieces' limits decide: a piece whose codes'
// sequences are more than the parts hold, codes that the 255-character cut
// or an ESC cuts short, other markup after codes in the same piece, a
// code at the end of a line.
TEST_F(DisplayRoadTest, ColourCodesAtThePiecesLimitsDeliverWhatPiecesDo) {
  std::string crowded = "\x1b[C";
  for (int i = 0; i < 62; ++i) crowded += "@X9E";
  crowded += "@X1AZ";
  std::string cut(253, 'c');
  cut += "@X1Ecut";
  // The code begins 253 characters into its piece.
  const std::string cutLater = "\x1b[1m" + std::string(200, 'd') + "\x1b[0m" + std::string(249, 'e') + "@X4F" + std::string(20, 'f') + "\x1b[0mg";
  const std::vector<std::string> lines = {
      crowded, "after the crowd", cut, cutLater, "@X1Eab@USERNAME@@X07cd", "@X2Bab@X1", "@X\x1b[1mx\x1b[0mmore", "@X3", "@NAME@@X1Fz", "end@X1E",
  };
  Write("LIMITS.ANS", lines);
  ExpectFileDeliversWhatPiecesDo("LIMITS", lines);
}

}  // namespace

}  // namespace molvan
