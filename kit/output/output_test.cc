#include "kit/output/output.h"

#include <cstdint>
#include <functional>
#include <string>

#include "kit/output/ansi.h"
#include "kit/output/expand.h"
#include "kit/output/output_fixture.h"
#include "pc/dos/errors.h"
#include "pc/dos/system.h"

namespace molvan {

namespace {

using RoutingTest = OutputTest;
const std::string E = "\x1b";

TEST_F(RoutingTest, PrintLineShowsExpandedTextAndEndsTheLine) {
  PrintLine("@X0EHello @X07World");
  EXPECT_EQ(Row(1), "Hello World");
  EXPECT_EQ(testing_support::ScreenAttr(1, 1), 0x0Eu);
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 2);
}

TEST_F(RoutingTest, LocalLineEndSetsTheBackgroundBlack) {
  PrintLine("@X1Fblue");
  // The carriage return went through the interpreter: the console's line end
  // scrolls and blanks in black.
  EXPECT_EQ(pc::TextAttr() & 0x70u, 0u);
}

TEST_F(RoutingTest, CaptureGetsTheColourFreeText) {
  StartCapture();
  PrintLine("@X0EHello @X07World");
  PrintLine("");
  Print("no line end ");
  Print("@X1Fhere");
  EXPECT_EQ(Captured(), "Hello World\r\n\r\nno line end here");
}

TEST_F(RoutingTest, CaptureGetsTheWholeLine) {
  StartCapture();
  std::string longText = "@X0E" + std::string(100, 'v') + "@X07" + std::string(60, 'w');
  PrintLine(Text(longText));
  EXPECT_EQ(Captured(), std::string(100, 'v') + std::string(60, 'w') + "\r\n");
}

TEST_F(RoutingTest, CaptureTakesOneLinePerPart) {
  StartCapture();
  PrintLine(Text(std::string(255, 'a')));
  EXPECT_EQ(Captured(), std::string(254, 'a') + "\r\na\r\n");
}

TEST_F(RoutingTest, CaptureShowsPauseAndHangupAsWritten) {
  StartCapture();
  SetString(71, "Press a key");
  PushKeys("x");
  PrintLine("a@PAUSE@b@HANGUP@");
  EXPECT_FALSE(pc::KeyPressed());  // one pause prompt took the key
  // The prompt and its eraser went to the capture file while the pause
  // waited; then the colour-free copy of the line.
  EXPECT_EQ(Captured(), "Press a key " + E + "[78D" + std::string(78, ' ') + E + "[78D" +
                            "a@PAUSE@b@HANGUP@\r\n");
}

TEST_F(RoutingTest, BytePauseGivesOnePromptWithCaptureOn) {
  StartCapture();
  SetString(71, "Pause");
  PushKeys("xy");
  PrintLine("a\x01" "b");
  EXPECT_TRUE(pc::KeyPressed());  // only one key was taken
  pc::KeyboardClear();
}

TEST_F(RoutingTest, GotoXYMovesOnceAndTheCaptureRecordsItOnce) {
  StartCapture();
  Print("@GOTOXY:10,5@AB");
  EXPECT_EQ(Row(5).substr(9), "AB");
  // The capture copy does not move the local cursor back over the text.
  EXPECT_EQ(pc::WhereX(), 12);
  EXPECT_EQ(pc::WhereY(), 5);
  EXPECT_EQ(Captured(), E + "[5;10HAB");
}

TEST_F(RoutingTest, RawTextIsNotInterpreted) {
  StartCapture();
  PrintRaw(Text(E + "[1mraw@X1F"));
  EXPECT_EQ(Row(1), "\x1b[1mraw@X1F");
  EXPECT_EQ(Captured(), E + "[1mraw@X1F");
}

// Regression: a raw text (an input line's echo) showed on the sysop's
// screen in the colour of the last glyph drawn, not in the colour the
// last code set, which is the one the caller's terminal shows it in.
TEST_F(RoutingTest, RawTextTakesTheColourInForce) {
  Print("@X0E> @X0F");
  PrintRaw("ab");
  PrintRawLine("c");
  EXPECT_EQ(Row(1), "> abc");
  EXPECT_EQ(testing_support::ScreenAttr(1, 1), 0x0Eu);
  EXPECT_EQ(testing_support::ScreenAttr(3, 1), 0x0Fu);
  EXPECT_EQ(testing_support::ScreenAttr(5, 1), 0x0Fu);
  Print("@X1B");
  PrintRaw("d");
  EXPECT_EQ(testing_support::ScreenAttr(1, 2), 0x1Bu);
}

// A std::string goes where a text goes (it did not compile).
TEST_F(RoutingTest, AStdStringIsAText) {
  const std::string name = "Ann";
  PrintLine("Hello " + name);
  Print(name);
  PrintRaw(name + "!");
  EXPECT_EQ(Row(1), "Hello Ann");
  EXPECT_EQ(Row(2), "AnnAnn!");
}

TEST_F(RoutingTest, PrintInterpretsEscape) {
  Print(Text(E + "[1mbold"));
  EXPECT_EQ(Row(1), "bold");
}

TEST_F(RoutingTest, PrintRawLineCountsWithoutPrompting) {
  StartCapture();
  Root->Session->PagingOn = true;
  DropInfo.PageLength = 3;
  Root->Session->LineCount = 0;
  for (int i = 0; i < 5; ++i) PrintRawLine("raw");
  EXPECT_EQ(Root->Session->LineCount, 5);
  EXPECT_EQ(Row(5), "raw");
  EXPECT_EQ(pc::WhereY(), 6);
  EXPECT_EQ(Captured(), "raw\r\nraw\r\nraw\r\nraw\r\nraw\r\n");
  // The next PrintLine gives the prompt that is due.
  SetString(72, "More?");
  PushKeys("\r");
  PrintLine("next");
  EXPECT_EQ(Root->Session->LineCount, 1);
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(RoutingTest, LineCountWrapsAtEightBits) {
  Root->Session->LineCount = 255;
  PrintLine("x");
  EXPECT_EQ(Root->Session->LineCount, 0);
  Root->Session->LineCount = 255;
  PrintRawLine("x");
  EXPECT_EQ(Root->Session->LineCount, 0);
}

TEST_F(RoutingTest, PagingAfter24ThenEvery23Lines) {
  SetString(72, "More?");
  Root->Session->PagingOn = true;
  Root->Session->LineCount = 0;
  std::vector<int> promptedAfter;
  for (int line = 1; line <= 72; ++line) {
    PushKeys("\r");
    PrintLine("line");
    if (!pc::KeyPressed()) {
      promptedAfter.push_back(line);
    } else {
      pc::KeyboardClear();
    }
  }
  EXPECT_EQ(promptedAfter, (std::vector<int>{24, 47, 70}));
}

TEST_F(RoutingTest, PageLengthZeroPromptsAfterEveryLine) {
  SetString(72, "More?");
  DropInfo.PageLength = 0;
  Root->Session->PagingOn = true;
  for (int i = 0; i < 3; ++i) {
    PushKeys("\r");
    PrintLine("x");
    EXPECT_FALSE(pc::KeyPressed()) << i;
  }
}

TEST_F(RoutingTest, NoPromptWithPagingOff) {
  Root->Session->PagingOn = false;
  Root->Session->LineCount = 0;
  for (int i = 0; i < 30; ++i) PrintLine("x");
  EXPECT_EQ(Root->Session->LineCount, 30);
}

TEST_F(RoutingTest, PrintFromHeapLikePrintAndReleasesItsParts) {
  StartCapture();
  long before = pc::MemAvail();
  PrintFromHeap("@X0Eheap @X07text");
  EXPECT_EQ(pc::MemAvail(), before);
  EXPECT_EQ(Row(1), "heap text");
  EXPECT_EQ(Captured(), "heap text");
}

TEST_F(RoutingTest, CursorOperationsGoThroughPrint) {
  StartCapture();
  pc::GotoXY(30, 8);
  CursorLeft(5);
  EXPECT_EQ(pc::WhereX(), 25);
  CursorTo(3, 4);
  EXPECT_EQ(pc::WhereX(), 3);
  EXPECT_EQ(pc::WhereY(), 4);
  EXPECT_EQ(Captured(), E + "[5D" + E + "[4;3H");
}

TEST_F(RoutingTest, LocalAnsiWriteLine) {
  LocalAnsiWriteLine(Text(E + "[31mred"));
  EXPECT_EQ(Row(1), "red");
  EXPECT_EQ(testing_support::ScreenAttr(1, 1), 0x04u);
  EXPECT_EQ(pc::WhereX(), 1);
  EXPECT_EQ(pc::WhereY(), 2);
}

TEST_F(RoutingTest, CaptureWriteErrorEndsTheProgramWithItsCode) {
  DropInfo.CaptureOn = 1;  // but no file open: DOS error 103
  int code = testing_support::RunToExit([] { PrintLine("lost"); });
  EXPECT_EQ(code, 103);
}

TEST_F(RoutingTest, ArgumentIsNotChanged) {
  Text t("@X0E@NAME@");
  PrintLine(t);
  EXPECT_EQ(t, std::string_view("@X0E@NAME@"));
}

}  // namespace

namespace {

// The screen and everything the interpreter keeps.
struct Drawn {
  std::string video;
  int x, y;
  uint8_t attr;
  std::string pending;
  int16_t fore, back, param;
  bool bold, blink, reverse, changed;
  bool operator==(const Drawn&) const = default;
};

Drawn TakeDrawn() {
  return {std::string(reinterpret_cast<const char*>(pc::VideoMemory()), 80 * 25 * 2),
          pc::WhereX(), pc::WhereY(), pc::TextAttr(), Ansi.AnsiPending.str(), Ansi.AnsiFore, Ansi.AnsiBack,
          Ansi.AnsiParam, Ansi.AnsiBold, Ansi.AnsiBlink, Ansi.AnsiReverse, Ansi.AnsiChanged};
}

}  // namespace

// In a local session without capture, a text of colour codes alone is
// drawn as it is expanded, its colours set without their sequences being
// read back: the screen and the interpreter end as drawing the expansion's
// parts leaves them, in ANSI and plain mode, after an open sequence, with
// codes in lower case and outside the table, and for texts whose
// expansion the parts would not hold whole (drawn through the parts).
TEST_F(RoutingTest, ColourCodesDrawnAsExpandedDrawWhatThePartsDraw) {
  std::string dense, denseShort;
  for (int i = 0; i < 63; ++i) dense += "@XFF";  // 63 sequences of 12
  for (int i = 0; i < 50; ++i) denseShort += "@X1Fa";
  const std::string cases[] = {
      "@X0EHi @X1Fthere: A@x07b",
      "\xdb\xdb@X8E\xb1@XC0 @XZZ!@Xa7x@X1f",
      "\x1b[1;5@X1Fq",
      "\x1b[@X0Ez\x1b[2;3Hy@X07",
      "tab\there\r\nnext\b@X4E \a",
      dense,
      "ab" + dense,  // the parts drop 9 of its 758 characters
      denseShort,
      "",
  };
  for (const char* graphics : {"ANS", "ASC"}) {
    for (const std::string& text : cases) {
      SCOPED_TRACE(std::string(graphics) + " " + text);
      auto run = [&](bool asExpanded) {
        OutputTest::TearDown();
        OutputTest::SetUp();
        DropInfo.Graphics = graphics;
        AnsiFeedText("\x1b[1;33mX");  // colours to start from
        if (asExpanded) {
          Print(Text(text));
        } else {
          Text p1, p2, p3;
          ExpandMacros(Text(text), p1, p2, p3, true);
          AnsiFeedText(p1.view());
          AnsiFeedText(p2.view());
          AnsiFeedText(p3.view());
        }
        return TakeDrawn();
      };
      const Drawn byParts = run(false);
      EXPECT_TRUE(run(true) == byParts);
    }
  }
}

// A text drawn as expanded takes no heap blocks, but needs the room that
// the parts and the expansion's block would have taken: the least room in
// which it is drawn is what printing it through the parts needs, and with
// less a local session fails with the heap overflow run-time error as the
// parts do. (Only failures that take nothing first are run: a print that
// fails part way leaves its blocks taken, as the program would end.)
TEST_F(RoutingTest, ColourCodesDrawnAsExpandedNeedTheHeapRoomOfTheParts) {
  const Text text("@X1Fhi@X07");
  constexpr long kParts = 3 * sizeof(Text);
  pc::SetExitThrows(true);
  // Runs fn with exactly `room` bytes of heap left: its run-time error, or 0.
  auto withRoom = [](long room, const std::function<void()>& fn) {
    const size_t held = size_t(pc::MemAvail() - room);
    void* block = pc::HeapAllocUncleared(held);
    int code = 0;
    try {
      fn();
    } catch (const pc::ProgramExit& e) {
      code = e.code;
    }
    pc::HeapFree(block, held);
    return code;
  };
  long least = -1;
  for (long room = 0; room <= 4096 && least < 0; room += 8) {
    bool drawn = false;
    EXPECT_EQ(withRoom(room, [&] { drawn = ExpandColourCodesToScreen(text, size_t(kParts)); }), 0);
    if (drawn) least = room;
  }
  ASSERT_GT(least, kParts);
  DropInfo.LocalMode = 0;  // a remote session without a port prints through the parts
  EXPECT_EQ(withRoom(least, [&] { PrintFromHeap(text); }), 0);
  Text p1, p2, p3;
  EXPECT_EQ(withRoom(least - kParts, [&] { ExpandMacros(text, p1, p2, p3, true); }), 0);
  EXPECT_EQ(withRoom(least - kParts - 8, [&] { ExpandMacros(text, p1, p2, p3, true); }), pc::kErrHeapOverflow);
  DropInfo.LocalMode = 1;
  EXPECT_EQ(withRoom(least, [&] { PrintFromHeap(text); }), 0);
  EXPECT_EQ(withRoom(kParts - 8, [&] { PrintFromHeap(text); }), pc::kErrHeapOverflow);
  pc::SetExitThrows(false);
}

}  // namespace molvan
