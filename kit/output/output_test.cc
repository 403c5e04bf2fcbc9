#include "kit/output/output.h"

#include <string>

#include "kit/output/output_fixture.h"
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

}  // namespace molvan
