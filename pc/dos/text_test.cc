/*
 * Checks the text file routines against real files in a temporary host directory that stands as
 * drive C. Most tests put bytes on the disk with the directory helper, go through a TextFile by
 * its DOS path, and compare the lines or the bytes that result. Several sizes are chosen around
 * limits in text.cc: the 64 KB read block, the 16 KB write buffer and the 128 bytes searched for
 * an end-of-file mark. If one of those changes, the tests may still pass without reaching the edge
 * they were written for.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

class TextTest : public ::testing::Test {
 protected:
  // Declared before the drive mapping, whose initializer takes its path from here.
  TestDir dir;
  DriveMapping c{'C', dir.path()};
  pc::TextFile f;
  void TearDown() override {
    // A test may end with the file open, or stop early at a failed ASSERT; closing here writes out
    // what is buffered while the directory still exists.
    if (f.isOpen()) pc::TextClose(f);
  }
  // Stores content as T.TXT, reads it back line by line until TextEof, and returns the lines. The
  // open uses a lower-case name, so the lookup that ignores case is exercised too.
  std::vector<std::string> ReadLines(const std::string& content, size_t maxLength = 255) {
    dir.write("T.TXT", content);
    std::vector<std::string> lines;
    EXPECT_EQ(pc::TextOpenRead(f, "C:\\t.txt"), 0);
    std::string line;
    while (!pc::TextEof(f)) {
      EXPECT_EQ(pc::TextReadLine(f, line, maxLength), 0);
      lines.push_back(line);
    }
    EXPECT_EQ(pc::TextReadLine(f, line), 0);  // at the end: an empty line, no error
    EXPECT_EQ(line, "");
    pc::TextClose(f);
    return lines;
  }
};

using LineList = std::vector<std::string>;

TEST_F(TextTest, LineEndsAndCtrlZ) {
  struct Case {
    std::string content;
    LineList want;
  };
  // Where a letter from A to F follows \x1a the literal is split in two, since a hex escape would
  // otherwise take in the letters after it.
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\n\r\n\nfour", {"one", "", "", "four"}},
      {"one\rtwo\r", {"one", "two"}},
      {"abc\x1a" "DEF\r\nGHI\r\n", {"abc"}},
      {"SAUCE follows\r\n\x1aSAUCE00 title", {"SAUCE follows"}},
      {"\x1a", {}},
      {"", {}},
      {"\xc4\xcd\xb3 cp437\r\n", {"\xc4\xcd\xb3 cp437"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.content), c.want) << testing::PrintToString(c.content);
}

TEST_F(TextTest, LongLinesKeepMaxLengthAndSkipTheRest) {
  std::string longLine(600, 'x');
  // Index 254 is the 255th character, the last that the default maxLength keeps; the other 345 are
  // read and dropped, so the next call starts at "next".
  longLine[254] = 'E';
  LineList got = ReadLines(longLine + "\r\nnext\r\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(254, 'x') + "E");
  EXPECT_EQ(got[1], "next");
  EXPECT_EQ(ReadLines("abcdef\nghi", 3), (LineList{"abc", "ghi"}));
}

TEST_F(TextTest, LinesAcrossReadBlocks) {
  // A line longer than a read block, and a CR LF split between two blocks.
  std::string huge(70000, 'h');
  EXPECT_EQ(ReadLines(huge + "\r\nz", 100000), (LineList{huge, "z"}));
  // 65535 characters and the CR fill the 65536-byte block exactly, so the LF is the first byte of
  // the next one. Without the second Fill in TextReadLine it would come out as an extra empty
  // line.
  std::string fill(65535, 'a');
  EXPECT_EQ(ReadLines(fill + "\r\nb", 70000), (LineList{fill, "b"}));
  // Nothing after a Ctrl-Z is read, however much follows it.
  EXPECT_EQ(ReadLines("top\r\n\x1a" + std::string(200000, 'j') + "\r\nafter\r\n"), (LineList{"top"}));
}

TEST_F(TextTest, CharByCharReading) {
  dir.write("SHOW.PCB", "ab\r\nc\x1a" "junk");
  ASSERT_EQ(pc::TextOpenRead(f, "C:\\show.pcb"), 0);
  std::string seen;
  std::string eolns;
  while (!pc::TextEof(f)) {
    eolns += pc::TextEoln(f) ? '1' : '0';
    char ch;
    ASSERT_EQ(pc::TextReadChar(f, ch), 0);
    seen += ch;
  }
  EXPECT_EQ(seen, "ab\r\nc");
  // One digit per character, taken before it is read: 0 for a and b, 1 for CR and for LF, 0 for c.
  EXPECT_EQ(eolns, "00110");
  // Past the end TextEoln stays true and TextReadChar hands out a Ctrl-Z without an error, so a
  // loop that waits for either one ends.
  EXPECT_TRUE(pc::TextEoln(f));
  char ch = 0;
  EXPECT_EQ(pc::TextReadChar(f, ch), 0);
  EXPECT_EQ(ch, '\x1a');
}

// Runs end before each line end and at the Ctrl-Z, and read the same
// characters as TextReadChar would.
TEST_F(TextTest, RunByRunReading) {
  dir.write("SHOW.ANS", std::string("ab\x1b[1mc\r\n\r\nlast") + "\x1a" "junk");
  ASSERT_EQ(pc::TextOpenRead(f, "C:\\show.ans"), 0);
  std::vector<std::string> runs;
  std::string_view run;
  while (!pc::TextEof(f)) {
    ASSERT_EQ(pc::TextReadRun(f, run), 0);
    runs.emplace_back(run);
    // TextReadRun stops before a line end and does not take it, so the loop has to consume it with
    // TextReadChar or it would get empty runs for ever. Between a CR and its LF the run is empty,
    // which gives the "" entries in the expected list.
    if (pc::TextEoln(f) && !pc::TextEof(f)) {
      char ch;
      ASSERT_EQ(pc::TextReadChar(f, ch), 0);
      runs.emplace_back(1, ch == '\r' ? 'R' : 'N');
    }
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"ab\x1b[1mc", "R", "", "N", "", "R", "", "N", "last"}));
  ASSERT_EQ(pc::TextReadRun(f, run), 0);
  EXPECT_TRUE(run.empty());
}

// A line longer than the read block comes in more than one run, whole.
TEST_F(TextTest, RunsCarryALineAcrossBlocks) {
  const std::string line(200000, 'x');
  dir.write("LONG.ANS", line + "\r\nnext");
  ASSERT_EQ(pc::TextOpenRead(f, "C:\\LONG.ANS"), 0);
  std::string got;
  int calls = 0;
  std::string_view run;
  while (!pc::TextEoln(f)) {
    ASSERT_EQ(pc::TextReadRun(f, run), 0);
    // The run points into the file's read buffer, which the next Fill overwrites, so it is copied
    // before TextEoln is called again.
    got += run;
    ++calls;
  }
  EXPECT_EQ(got, line);
  EXPECT_GT(calls, 1);
  std::string rest;
  // The runs stopped before the CR LF, so this first call only finishes the long line; the second
  // reads "next".
  ASSERT_EQ(pc::TextReadLine(f, rest), 0);
  ASSERT_EQ(pc::TextReadLine(f, rest), 0);
  EXPECT_EQ(rest, "next");
}

TEST_F(TextTest, CreateWritesCrLfLinesAndReplaces) {
  // Longer than what is written below, so any old bytes left behind would show.
  dir.write("NODE.1", "old contents that are longer");
  ASSERT_EQ(pc::TextCreate(f, "C:\\node.1"), 0);
  EXPECT_EQ(pc::TextWrite(f, "one"), 0);
  EXPECT_EQ(pc::TextWriteLine(f, " two"), 0);
  EXPECT_EQ(pc::TextWriteLine(f, ""), 0);
  // The create has already emptied the file on the disk, while the new text waits for a flush, a
  // close or a full buffer.
  EXPECT_EQ(dir.read("NODE.1"), "");  // still in the buffer
  EXPECT_EQ(pc::TextFlush(f), 0);
  EXPECT_EQ(dir.read("NODE.1"), "one two\r\n\r\n");
  EXPECT_EQ(pc::TextWrite(f, "end"), 0);
  EXPECT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("NODE.1"), "one two\r\n\r\nend");

  ASSERT_EQ(pc::TextCreate(f, "C:\\NewDir\\x.txt"), pc::kErrPathNotFound);
  ASSERT_EQ(pc::TextCreate(f, "C:\\New.Txt"), 0);  // a new name keeps its case
  pc::TextClose(f);
  EXPECT_EQ(dir.read("New.Txt"), "");
}

TEST_F(TextTest, WritesLargerThanTheBuffer) {
  std::string line(1000, 'w');
  std::string want;
  ASSERT_EQ(pc::TextCreate(f, "C:\\CAP.TXT"), 0);
  // A hundred lines of 1002 bytes make 100200, so the 16384-byte buffer fills in the middle of
  // lines and none may lose or repeat a byte there.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(pc::TextWriteLine(f, line), 0);
    want += line + "\r\n";
  }
  // More than two buffers in a single call, so Put has to go round several times.
  ASSERT_EQ(pc::TextWrite(f, std::string(40000, 'b')), 0);
  want += std::string(40000, 'b');
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("CAP.TXT"), want);
}

TEST_F(TextTest, AppendWritesOverATrailingCtrlZ) {
  dir.write("LOG1.TXT", "old\r\n\x1a");
  ASSERT_EQ(pc::TextAppend(f, "C:\\log1.txt"), 0);
  ASSERT_EQ(pc::TextWriteLine(f, "new"), 0);
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("LOG1.TXT"), "old\r\nnew\r\n");

  ASSERT_EQ(pc::TextAppend(f, "C:\\LOG1.TXT"), 0);
  ASSERT_EQ(pc::TextWriteLine(f, "more"), 0);
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("LOG1.TXT"), "old\r\nnew\r\nmore\r\n");

  // A Ctrl-Z farther back than the last 128 bytes is the board's: kept.
  const std::string art = "art\x1a" + std::string(128, 'S');
  // The file has 132 bytes and the search starts at offset 4, one past the mark at offset 3.
  dir.write("ART.ANS", art);
  ASSERT_EQ(pc::TextAppend(f, "C:\\ART.ANS"), 0);
  ASSERT_EQ(pc::TextWrite(f, "+"), 0);
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("ART.ANS"), art + "+");

  EXPECT_EQ(pc::TextAppend(f, "C:\\MISSING.TXT"), pc::kErrFileNotFound);
  EXPECT_FALSE(f.isOpen());
}

// Appending starts at the first end-of-file mark in the last 128 bytes,
// wherever in them it stands: text after a mark is never read, so a line
// written after it would be lost to every reader.
TEST_F(TextTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  const std::string body(100, 'x');
  // In the middle case the file is 111 bytes, searched whole, and the mark at offset 5 wins over
  // the later one. In the last case it is 328 bytes, the search starts at offset 200, and the mark
  // stands exactly there.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"none", "old\r\n", "old\r\nnew\r\n"},
      {"ending in Ctrl-Z", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"Ctrl-Z CR LF", "old\r\n\x1a\r\n", "old\r\nnew\r\n"},
      {"Ctrl-Z in the middle", "old\r\n\x1a" + body + "\x1atail", "old\r\nnew\r\n"},
      {"only Ctrl-Z", "\x1a", "new\r\n"},
      {"empty", "", "new\r\n"},
      {"Ctrl-Z before the last 128", "a\x1a" + std::string(128, 'b'), "a\x1a" + std::string(128, 'b') + "new\r\n"},
      {"Ctrl-Z first of the last 128", std::string(200, 'a') + "\x1a" + std::string(127, 'b'),
       std::string(200, 'a') + "new\r\n"},
  };
  for (const Case& c : cases) {
    dir.write("APP.TXT", c.before);
    ASSERT_EQ(pc::TextAppend(f, "C:\\APP.TXT"), 0) << c.name;
    ASSERT_EQ(pc::TextWriteLine(f, "new"), 0) << c.name;
    ASSERT_EQ(pc::TextClose(f), 0) << c.name;
    EXPECT_EQ(dir.read("APP.TXT"), c.after) << c.name;
  }
}

// A line of an appended file reaches the disk in one write, however long
// it is and whatever the buffer already holds.
TEST_F(TextTest, AnAppendedLineIsWrittenWhole) {
  const std::string a(10000, 'a'), b(10000, 'b'), c(40000, 'c');
  dir.write("APP.TXT", "");
  ASSERT_EQ(pc::TextAppend(f, "C:\\APP.TXT"), 0);
  // Takes 10002 of the buffer's 16384 bytes, so nothing is written out yet.
  ASSERT_EQ(pc::TextWriteLine(f, a), 0);
  // Does not fit beside the first line: the first goes out alone, whole.
  ASSERT_EQ(pc::TextWriteLine(f, b), 0);
  EXPECT_TRUE(dir.read("APP.TXT") == a + "\r\n");
  // Longer than the buffer: the second line, then this one, each whole.
  ASSERT_EQ(pc::TextWriteLine(f, c), 0);
  // The third line needs 40002 bytes, so the buffer grows to just that size. Its CR LF then fills
  // it, and the line is on the disk before the close.
  EXPECT_TRUE(dir.read("APP.TXT") == a + "\r\n" + b + "\r\n" + c + "\r\n");
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("APP.TXT").size(), a.size() + b.size() + c.size() + 6);
}

TEST_F(TextTest, AppendWithCreateMakesAMissingFileAndNeverEmptiesOne) {
  ASSERT_EQ(pc::TextAppend(f, "C:\\NEW.TXT", true), 0);
  ASSERT_EQ(pc::TextWriteLine(f, "one"), 0);
  ASSERT_EQ(pc::TextClose(f), 0);
  ASSERT_EQ(pc::TextAppend(f, "C:\\NEW.TXT", true), 0);
  ASSERT_EQ(pc::TextWriteLine(f, "two"), 0);
  ASSERT_EQ(pc::TextClose(f), 0);
  EXPECT_EQ(dir.read("NEW.TXT"), "one\r\ntwo\r\n");
}

TEST_F(TextTest, AccessAndDirectionErrors) {
  dir.write("RO.TXT", "keep");
  dir.readOnly("RO.TXT");
  EXPECT_EQ(pc::TextCreate(f, "C:\\RO.TXT"), pc::kErrAccessDenied);
  EXPECT_EQ(pc::TextAppend(f, "C:\\RO.TXT"), pc::kErrAccessDenied);
  // A refused create must not have truncated the file first.
  EXPECT_EQ(dir.read("RO.TXT"), "keep");
  EXPECT_EQ(pc::TextOpenRead(f, "C:\\MISSING.TXT"), pc::kErrFileNotFound);
  EXPECT_EQ(pc::TextOpenRead(f, "C:\\NODIR\\X.TXT"), pc::kErrPathNotFound);

  std::string line;
  char ch;
  EXPECT_EQ(pc::TextReadLine(f, line), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::TextReadChar(f, ch), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::TextWrite(f, "x"), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::TextFlush(f), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::TextClose(f), pc::kErrFileNotOpen);
  // TextEof has no way to return an error, so a file that is not open counts as ended and a read
  // loop over it stops.
  EXPECT_TRUE(pc::TextEof(f));

  ASSERT_EQ(pc::TextOpenRead(f, "C:\\RO.TXT"), 0);
  EXPECT_EQ(pc::TextWriteLine(f, "x"), pc::kErrNotOpenForOutput);
  pc::TextClose(f);
  ASSERT_EQ(pc::TextCreate(f, "C:\\W.TXT"), 0);
  EXPECT_EQ(pc::TextReadLine(f, line), pc::kErrNotOpenForInput);
}

TEST_F(TextTest, DiskFullIsReportedByTheWriteThatReachesTheDisk) {
  ASSERT_EQ(pc::TextCreate(f, "C:\\FULL.TXT"), 0);
  // Set after the create, and lifted when the test body ends, before TearDown runs.
  pc_test::FileSizeLimit full(0);
  ASSERT_TRUE(full.set());
  EXPECT_EQ(pc::TextWriteLine(f, "buffered"), 0);
  EXPECT_EQ(pc::TextFlush(f), pc::kErrDiskFull);
  // Six full buffers (98304 bytes) fail and are dropped, and the first error is returned. The last
  // 1696 bytes stay in the buffer, so the next small write only joins them and succeeds.
  EXPECT_EQ(pc::TextWrite(f, std::string(100000, 'x')), pc::kErrDiskFull);
  EXPECT_EQ(pc::TextWrite(f, "tail"), 0);
  // The close meets the error for the bytes still buffered, but gives up the descriptor all the
  // same.
  EXPECT_EQ(pc::TextClose(f), pc::kErrDiskFull);
  EXPECT_FALSE(f.isOpen());
}

TEST_F(TextTest, FileErase) {
  dir.write("A.TXT", "a");
  dir.write("RO.TXT", "r");
  dir.readOnly("RO.TXT");
  dir.mkdir("SUB");
  EXPECT_EQ(pc::FileErase("C:\\a.txt"), 0);
  EXPECT_EQ(pc::FileErase("C:\\A.TXT"), pc::kErrFileNotFound);
  // Unlinking depends on the directory's permissions and not on the file's, so FileErase has to
  // check for a read-only file itself.
  EXPECT_EQ(pc::FileErase("C:\\RO.TXT"), pc::kErrAccessDenied);
  EXPECT_EQ(pc::FileErase("C:\\SUB"), pc::kErrAccessDenied);
  EXPECT_EQ(pc::FileErase("C:\\NODIR\\A.TXT"), pc::kErrPathNotFound);
  EXPECT_EQ(dir.read("RO.TXT"), "r");
}

// Several host errors share one DOS number, so callers cannot tell them apart afterwards: EACCES,
// EPERM, EROFS and EISDIR all become 5.
TEST(DosErrorFromErrno, HostErrorsMapToDosNumbers) {
  const std::pair<int, int> cases[] = {
      {0, 0},          {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},    {EACCES, 5},
      {EPERM, 5},      {EROFS, 5},   {EISDIR, 5},  {ENOSPC, 101}, {EDQUOT, 101}, {EBADF, 103},
      {EIO, pc::kErrGeneralFailure},
  };
  for (auto [err, dos] : cases) EXPECT_EQ(pc::DosErrorFromErrno(err), dos) << "errno " << err;
}

}  // namespace
