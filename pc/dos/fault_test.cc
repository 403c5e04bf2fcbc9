#include "pc/dos/fault.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/find.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

class FaultTest : public ::testing::Test {
 protected:
  TestDir dir;
  DriveMapping c{'C', dir.path()};
  void TearDown() override { pc::SetFileFault(0, false); }
};

TEST(FaultSetting, ParsesACountAndPersist) {
  struct Case {
    const char* value;
    bool ok;
    long n;
    bool persist;
  } cases[] = {
      {"1", true, 1, false},   {"250", true, 250, false}, {"7,persist", true, 7, true},
      {"", false, 0, false},   {"0", false, 0, false},    {"-3", false, 0, false},
      {"x", false, 0, false},  {"5,", false, 0, false},   {"5,once", false, 0, false},
      {"5x", false, 0, false},
  };
  for (const Case& c : cases) {
    long n = 0;
    bool persist = false;
    EXPECT_EQ(pc::ParseFileFault(c.value, n, persist), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(n, c.n) << c.value;
      EXPECT_EQ(persist, c.persist) << c.value;
    }
  }
}

// One step of a small session with files: what it does and the number it
// gives when it is the operation that fails.
struct Step {
  const char* what;
  int failsWith;
  std::function<int()> run;
};

// Every kind of operation once, each counted once, in a fixed order.
std::vector<Step> Session(pc::TextFile& t, pc::RecordFile& r, pc::SearchRec& found) {
  return {
      {"create", pc::kFaultOpen, [&] { return pc::TextCreate(t, "C:\\LOG.TXT"); }},
      {"write", pc::kFaultWrite, [&] { return pc::TextWrite(t, "one"); }},
      {"write line", pc::kFaultWrite, [&] { return pc::TextWriteLine(t, " two"); }},
      {"flush", pc::kFaultWrite, [&] { return pc::TextFlush(t); }},
      {"close written", pc::kFaultWrite, [&] { return pc::TextClose(t); }},
      {"append", pc::kFaultOpen, [&] { return pc::TextAppend(t, "C:\\LOG.TXT"); }},
      {"close appended", pc::kFaultWrite, [&] { return pc::TextClose(t); }},
      {"open text", pc::kFaultOpen, [&] { return pc::TextOpenRead(t, "C:\\IN.TXT"); }},
      {"read line", pc::kFaultRead, [&] {
         std::string line;
         return pc::TextReadLine(t, line);
       }},
      {"read char", pc::kFaultRead, [&] {
         char ch;
         return pc::TextReadChar(t, ch);
       }},
      {"read run", pc::kFaultRead, [&] {
         std::string_view run;
         return pc::TextReadRun(t, run);
       }},
      {"close read", pc::kFaultClose, [&] { return pc::TextClose(t); }},
      {"open record", pc::kFaultOpen, [&] { return pc::RecordOpen(r, "C:\\REC.DAT", 4, pc::kAccessReadWrite); }},
      {"read record", pc::kFaultRead, [&] {
         char rec[4];
         return pc::RecordRead(r, rec);
       }},
      {"read record in place", pc::kFaultRead, [&] {
         const void* rec;
         return pc::RecordReadInPlace(r, rec);
       }},
      {"read records", pc::kFaultRead, [&] {
         const void* first;
         long count;
         return pc::RecordReadBlock(r, first, count);
       }},
      {"write record", pc::kFaultWrite, [&] { return pc::RecordWrite(r, "WXYZ"); }},
      {"close record", pc::kFaultClose, [&] { return pc::RecordClose(r); }},
      {"find first", pc::kFaultFindFirst, [&] { return pc::FindFirst("C:\\*.TXT", 0, found); }},
      {"find next", pc::kFaultFindNext, [&] { return pc::FindNext(found); }},
      {"erase", pc::kFaultOpen, [&] { return pc::FileErase("C:\\GONE.TXT"); }},
  };
}

void Prepare(const TestDir& dir) {
  dir.write("IN.TXT", "first\r\nsecond\r\n");
  dir.write("REC.DAT", "ABCDEFGH");
  dir.write("GONE.TXT", "x");
  std::filesystem::remove(dir.file("LOG.TXT"));
}

// The failure loop: for every n, operation n fails with its kind's number
// and every one before it goes through (those after it may fail in turn:
// a file whose open failed is not open); one more n reaches no operation.
TEST_F(FaultTest, EachOperationCountsOnceAndFailsWithItsKindsNumber) {
  pc::TextFile t;
  pc::RecordFile r;
  pc::SearchRec found;
  const std::vector<Step> steps = Session(t, r, found);
  for (size_t n = 1; n <= steps.size() + 1; ++n) {
    Prepare(dir);
    pc::SetFileFault(long(n), false);
    for (size_t i = 0; i < steps.size(); ++i) {
      const int got = steps[i].run();
      if (i + 1 < n) {
        EXPECT_EQ(got, 0) << "n=" << n << " " << steps[i].what;
      } else if (i + 1 == n) {
        EXPECT_EQ(got, steps[i].failsWith) << "n=" << n << " " << steps[i].what;
      }
    }
    EXPECT_EQ(pc::FileFaultsInjected(), n <= steps.size() ? 1 : 0) << "once: n=" << n;
    if (n > steps.size()) {
      EXPECT_EQ(pc::FileOpCount(), long(steps.size())) << "one count each";
    }
    EXPECT_FALSE(t.isOpen()) << "a failed close still closes, n=" << n;
    EXPECT_FALSE(r.isOpen()) << "n=" << n;
  }
}

TEST_F(FaultTest, PersistFailsEveryOperationFromN) {
  pc::TextFile t;
  pc::RecordFile r;
  pc::SearchRec found;
  const std::vector<Step> steps = Session(t, r, found);
  Prepare(dir);
  pc::SetFileFault(3, true);
  for (size_t i = 0; i < steps.size(); ++i) {
    const int got = steps[i].run();
    // From the third on, each fails: on purpose, or because the file whose
    // open failed is not open.
    if (i < 2) {
      EXPECT_EQ(got, 0) << steps[i].what;
    } else {
      EXPECT_NE(got, 0) << steps[i].what;
    }
  }
  EXPECT_EQ(pc::FileFaultsInjected(), pc::FileOpCount() - 2);
  EXPECT_GE(pc::FileFaultsInjected(), 6) << "every open, the searches and the erase";
}

TEST_F(FaultTest, FailedOperationsLeaveTheFilesAsTheyWere) {
  dir.write("LOG.TXT", "old line\r\n");
  pc::TextFile t;
  // A create that fails does not empty the old file.
  pc::SetFileFault(1, false);
  EXPECT_EQ(pc::TextCreate(t, "C:\\LOG.TXT"), pc::kFaultOpen);
  EXPECT_EQ(dir.read("LOG.TXT"), "old line\r\n");
  // A failed write keeps nothing of its text; the next one goes on.
  pc::SetFileFault(2, false);
  ASSERT_EQ(pc::TextAppend(t, "C:\\LOG.TXT"), 0);
  EXPECT_EQ(pc::TextWriteLine(t, "lost"), pc::kFaultWrite);
  EXPECT_EQ(pc::TextWriteLine(t, "kept"), 0);
  EXPECT_EQ(pc::TextClose(t), 0);
  EXPECT_EQ(dir.read("LOG.TXT"), "old line\r\nkept\r\n");
  // A failed close drops what was not yet written, and closes.
  pc::SetFileFault(3, false);
  ASSERT_EQ(pc::TextAppend(t, "C:\\LOG.TXT"), 0);
  ASSERT_EQ(pc::TextWriteLine(t, "unwritten"), 0);
  EXPECT_EQ(pc::TextClose(t), pc::kFaultWrite);
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ(dir.read("LOG.TXT"), "old line\r\nkept\r\n");
  // A failed record read does not move on.
  dir.write("REC.DAT", "ABCDEFGH");
  pc::RecordFile r;
  pc::SetFileFault(2, false);
  ASSERT_EQ(pc::RecordOpen(r, "C:\\REC.DAT", 4, pc::kAccessRead), 0);
  char rec[4];
  EXPECT_EQ(pc::RecordRead(r, rec), pc::kFaultRead);
  ASSERT_EQ(pc::RecordRead(r, rec), 0);
  EXPECT_EQ(std::string(rec, 4), "ABCD");
  pc::RecordClose(r);
}

// Blocks of a large file come from mapped windows; a fault injected into
// any one of those reads fails it with the read's number, hands out no
// records and does not move on, and the next read gives what it would have.
TEST_F(FaultTest, EveryReadOfMappedBlocksCanFail) {
  const size_t size = 1000, n = 10000;  // three windows
  std::string all;
  for (size_t k = 0; k < n; ++k) all += std::string(size, char('A' + k % 26)).replace(0, 8, std::to_string(k + 10000000));
  dir.write("USERS.DAT", all);
  for (long failing = 2; failing <= 5; ++failing) {  // the open is operation 1; 5 is the read at the end
    pc::SetFileFault(failing, false);
    pc::RecordFile r;
    ASSERT_EQ(pc::RecordOpen(r, "C:\\USERS.DAT", int(size), pc::kAccessRead), 0);
    std::string seen;
    int failures = 0;
    for (long op = 2; op <= 6; ++op) {
      const void* first = &r;
      long count = -1;
      const long before = r.position;
      const int got = pc::RecordReadBlock(r, first, count);
      if (op == failing) {
        EXPECT_EQ(got, pc::kFaultRead) << failing;
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(r.position, before) << "a failed read does not move on";
        ++failures;
        continue;
      }
      ASSERT_EQ(got, 0) << failing << " " << op;
      if (count == 0) break;
      EXPECT_TRUE(r.window.mapped());
      seen.append(static_cast<const char*>(first), size_t(count) * size);
    }
    EXPECT_EQ(failures, 1) << failing;
    EXPECT_TRUE(seen == all) << failing;
    EXPECT_EQ(pc::FileFaultsInjected(), 1) << failing;
    pc::RecordClose(r);
  }
}

TEST_F(FaultTest, ReplaceIsAllOrNothingWhicheverStepFails) {
  for (long n = 1; n <= 4; ++n) {
    dir.write("NODE.1", "old");
    pc::SetFileFault(n, false);
    const int got = pc::FileReplace("C:\\node.1", "new record");
    if (n <= 3) {
      EXPECT_NE(got, 0) << "n=" << n;
      EXPECT_EQ(dir.read("NODE.1"), "old") << "n=" << n;
    } else {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(dir.read("NODE.1"), "new record");
    }
    EXPECT_EQ(pc::FileOpCount(), std::min(n, 3L)) << "create, write, close: n=" << n;
    // Nothing is left beside it: one file in the directory.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "n=" << n;
  }
}

TEST_F(FaultTest, ReplaceCreatesAndRefusesWhatCreateRefuses) {
  EXPECT_EQ(pc::FileReplace("C:\\NEW.DAT", std::string("a\0b", 3)), 0);
  EXPECT_EQ(dir.read("NEW.DAT"), std::string("a\0b", 3));
  dir.write("RO.DAT", "keep");
  dir.readOnly("RO.DAT");
  EXPECT_EQ(pc::FileReplace("C:\\RO.DAT", "x"), pc::kErrAccessDenied);
  EXPECT_EQ(dir.read("RO.DAT"), "keep");
  dir.mkdir("SUB");
  EXPECT_EQ(pc::FileReplace("C:\\SUB", "x"), pc::kErrAccessDenied);
  EXPECT_EQ(pc::FileReplace("C:\\NOPE\\X.DAT", "x"), pc::kErrPathNotFound);
}

// A disk that fills half-way through a buffer: the file keeps only whole
// buffers, so a line appended and closed at once is all there or not at
// all. The file-size limit stands in for the full disk.
TEST_F(FaultTest, AFullDiskTakesBackTheHalfWrittenBuffer) {
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  dir.write("LOG.TXT", std::string(90, 'x') + "\r\n");
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  pc::TextFile t;
  int opened = pc::TextAppend(t, "C:\\LOG.TXT");
  int wrote = pc::TextWriteLine(t, "a line too long for the room that is left");
  int closed = pc::TextClose(t);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(wrote, 0) << "buffered";
  EXPECT_EQ(closed, pc::kErrDiskFull);
  EXPECT_EQ(dir.read("LOG.TXT"), std::string(90, 'x') + "\r\n");
}

}  // namespace
