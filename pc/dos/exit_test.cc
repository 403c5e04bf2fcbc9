#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos/errors.h"
#include "pc/dos/idle.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace {

std::string ran;
void ProcA() { ran += "A"; }
void ProcB() { ran += "B"; }
void ProcC() { ran += "C"; }
size_t messagesWhenRun = 99;
void ProcNotesMessages() { messagesWhenRun = pc::LocalMessages().size(); }
void ProcToStderr() { fputs("exit procedure ran\n", stderr); }
// An exit procedure that ends the program itself, as Terminate may.
void ProcThatExits() {
  ran += "X";
  pc::Exit(9);
}

int CodeOf(void (*fn)()) {
  pc::SetExitThrows(true);
  try {
    fn();
  } catch (const pc::ProgramExit& e) {
    pc::SetExitThrows(false);
    return e.code;
  }
  pc::SetExitThrows(false);
  return -1;
}

TEST(ExitTest, ExitProcsRunNewestFirstAndOnlyOnce) {
  ran.clear();
  pc::AddExitProc(ProcA);
  pc::AddExitProc(ProcB);
  pc::AddExitProc(ProcA);  // already there: still runs once, in its first place
  pc::AddExitProc(ProcC);
  EXPECT_EQ(CodeOf([] { pc::Exit(7); }), 7);
  EXPECT_EQ(ran, "CBA");
  EXPECT_EQ(CodeOf([] { pc::Exit(0); }), 0);
  EXPECT_EQ(ran, "CBA");
}

TEST(ExitTest, AnExitInsideAnExitProcRunsTheRestOnce) {
  ran.clear();
  pc::AddExitProc(ProcA);
  pc::AddExitProc(ProcThatExits);
  pc::AddExitProc(ProcC);
  EXPECT_EQ(CodeOf([] { pc::Exit(1); }), 9);
  EXPECT_EQ(ran, "CXA");
}

TEST(ExitTest, RunErrorRunsExitProcsThenNamesTheError) {
  pc::ConsoleReset(25);
  ran.clear();
  pc::AddExitProc(ProcA);
  pc::AddExitProc(ProcNotesMessages);
  EXPECT_EQ(CodeOf([] { pc::RunError(pc::kErrReadPastEnd, "C:\\BBS\\USERS.DAT"); }), 100);
  EXPECT_EQ(ran, "A");
  EXPECT_EQ(messagesWhenRun, 0u);  // the port was shut before the line was written
  ASSERT_EQ(pc::LocalMessages().size(), 1u);
  EXPECT_EQ(pc::LocalMessages()[0], "Runtime error 100: read past end of file (C:\\BBS\\USERS.DAT)");

  const std::pair<int, const char*> lines[] = {
      {2, "Runtime error 2: file not found (N)"},      {3, "Runtime error 3: path not found (N)"},
      {4, "Runtime error 4: too many open files (N)"}, {5, "Runtime error 5: access denied (N)"},
      {101, "Runtime error 101: disk write failed (N)"}, {103, "Runtime error 103: file not open (N)"},
      {18, "Runtime error 18: other error (N)"},
  };
  for (auto [code, line] : lines) {
    pc::SetExitThrows(true);
    try {
      pc::RunError(code, "N");
    } catch (const pc::ProgramExit& e) {
      EXPECT_EQ(e.code, code);
    }
    pc::SetExitThrows(false);
    EXPECT_EQ(pc::LocalMessages().back(), line);
  }
  EXPECT_EQ(CodeOf([] { pc::IoCheck(pc::kErrNone, "X"); }), -1);
  EXPECT_EQ(CodeOf([] { pc::IoCheck(pc::kErrDiskFull, "C:\\MOLCAP.1"); }), 101);
}

TEST(ExitDeathTest, ExitEndsTheProcessWithTheCode) {
  EXPECT_EXIT(
      {
        pc::AddExitProc(ProcToStderr);
        pc::Exit(42);
      },
      ::testing::ExitedWithCode(42), "exit procedure ran");
  EXPECT_EXIT(pc::RunError(pc::kErrAccessDenied, "C:\\BBS\\USERS.DAT"), ::testing::ExitedWithCode(5), "");
}

void SignalSafeToStderr() {
  static const char kLine[] = "signal-safe procedure ran\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
}
void ExitProcMustNotRun() {
  static const char kLine[] = "exit procedure ran\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(5);
}

// A signal that ends the program may strike inside a lock that an exit
// procedure takes: only the signal-safe procedures run, then one line, and
// the signal ends the process.
TEST(ExitDeathTest, AFatalSignalRunsTheSignalSafeProceduresOnly) {
  // (SIGSEGV itself belongs to the sanitizers in their builds.)
  for (int sig : {SIGABRT, SIGQUIT, SIGTERM}) {
    EXPECT_EXIT(
        {
          pc::ResetTerminationRequests();
          pc::AddExitProc(ExitProcMustNotRun);
          pc::AddSignalSafeExitProc(SignalSafeToStderr);
          raise(sig);
        },
        ::testing::KilledBySignal(sig), "signal-safe procedure ran\nmolvan: ended by signal " + std::to_string(sig));
  }
}

// With a log set, the line goes there, timed as the node's log is.
TEST(ExitDeathTest, AFatalSignalWritesOneLineToTheLog) {
  char tmpl[] = "/tmp/molvan-fatal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string log = std::string(tmpl) + "/LOG1.TXT";
  EXPECT_EXIT(
      {
        pc::SetFatalSignalLog(log);
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  FILE* f = fopen(log.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[128] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  const std::string line(buf, n);
  ASSERT_GT(line.size(), 8u) << line;
  EXPECT_EQ(line.substr(2, 1) + line.substr(5, 1), "::") << line;
  EXPECT_EQ(line.substr(8), "  Ended by signal " + std::to_string(SIGABRT) + "\r\n");
  unlink(log.c_str());
  rmdir(tmpl);
}

// The log reached through a link of another user on the way (the name
// itself is opened without following one) gets no line, and neither does
// the place the link points to.
TEST(ExitDeathTest, AFatalSignalWritesNothingThroughAPlantedLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  char tmpl[] = "/tmp/molvan-fatal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, elsewhere = dir + "/elsewhere", cap = dir + "/CAP";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), cap.c_str()), 0);
  ASSERT_EQ(lchown(cap.c_str(), 65534, 65534), 0);
  EXPECT_EXIT(
      {
        pc::SetFatalSignalLog(cap + "/LOG1.TXT");
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_NE(access((elsewhere + "/LOG1.TXT").c_str(), F_OK), 0) << "a line went through the planted link";
  unlink((elsewhere + "/LOG1.TXT").c_str());
  unlink(cap.c_str());
  rmdir(elsewhere.c_str());
  rmdir(tmpl);
}

// Once the program accepts termination requests, the first SIGTERM,
// SIGHUP or SIGINT is only noted (and wakes an idle wait); a repeat at once
// is the same request (a board's hang-up signal twice as the line goes),
// and one that comes after the program has had the time to end ends it at
// once.
TEST(ExitDeathTest, AnAcceptedTerminationRequestIsNotedUntilTheProgramHadItsTime) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          pc::ResetTerminationRequests();
          pc::AddSignalSafeExitProc(SignalSafeToStderr);
          pc::AcceptTerminationRequests();
          raise(sig);
          if (pc::PendingTerminationRequest() != sig) _exit(3);
          raise(sig);
          raise(SIGTERM);
          _exit(4);
        },
        ::testing::ExitedWithCode(4), "");
  }
  EXPECT_EXIT(
      {
        pc::ResetTerminationRequests();
        pc::AddSignalSafeExitProc(SignalSafeToStderr);
        pc::AcceptTerminationRequests();
        raise(SIGHUP);
        fputs("noted; ", stderr);
        sleep(4);
        raise(SIGHUP);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGHUP), "noted; signal-safe procedure ran");
}

// A board that sends its hang-up signal again while the door ends (as it
// does when the door closes the caller's socket) must not cut the end
// short: once begun, every request is taken as already asked for.
TEST(ExitDeathTest, RequestsDuringTheEndAreTakenAsAsked) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    EXPECT_EXIT(
        {
          pc::ResetTerminationRequests();
          pc::AcceptTerminationRequests();
          raise(sig);
          pc::BeginOrderlyEnd();
          raise(sig);
          raise(SIGTERM);
          raise(SIGHUP);
          if (pc::PendingTerminationRequest() != sig) _exit(3);
          pc::AddExitProc(ProcToStderr);
          pc::Exit(6);
        },
        ::testing::ExitedWithCode(6), "exit procedure ran");
  }
  // Before requests are accepted too: a start-up error's exit completes.
  EXPECT_EXIT(
      {
        pc::ResetTerminationRequests();
        pc::AddSignalSafeExitProc(SignalSafeToStderr);
        pc::BeginOrderlyEnd();
        raise(SIGHUP);
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(ExitDeathTest, ATerminationRequestWakesTheIdleWait) {
  EXPECT_EXIT(
      {
        pc::AcceptTerminationRequests();
        raise(SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        pc::IdleWait(10000);
        _exit(std::chrono::steady_clock::now() - start < std::chrono::seconds(5) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ExitTest, RequestsAreOnlyNotedOnceAccepted) {
  pc::ResetTerminationRequests();
  EXPECT_FALSE(pc::NoteTerminationRequest(SIGTERM));
  EXPECT_EQ(pc::PendingTerminationRequest(), 0);
  pc::AcceptTerminationRequests();
  EXPECT_TRUE(pc::NoteTerminationRequest(SIGHUP));
  EXPECT_TRUE(pc::NoteTerminationRequest(SIGTERM)) << "a repeat at once is the same request";
  EXPECT_EQ(pc::PendingTerminationRequest(), SIGHUP);
  pc::BeginOrderlyEnd();
  EXPECT_TRUE(pc::OrderlyEndBegun());
  EXPECT_TRUE(pc::NoteTerminationRequest(SIGTERM)) << "the end has begun: taken as asked for";
  EXPECT_EQ(pc::PendingTerminationRequest(), SIGHUP);
  pc::ResetTerminationRequests();
  EXPECT_FALSE(pc::OrderlyEndBegun());
  EXPECT_EQ(pc::PendingTerminationRequest(), 0);
  pc::IdleWait(0);  // takes the wake that the noted request left
}

TEST(HeapTest, AllocationsAreCountedZeroedAndGiveBack) {
  long before = pc::MemAvail();
  EXPECT_EQ(before, 560000);
  auto* p = static_cast<unsigned char*>(pc::HeapAlloc(1453));
  ASSERT_NE(p, nullptr);
  bool zero = true;
  for (int i = 0; i < 1453; ++i) zero = zero && p[i] == 0;
  EXPECT_TRUE(zero);
  EXPECT_EQ(pc::MemAvail(), before - 1456);  // 8-byte granules
  pc::HeapFree(p, 1453);
  EXPECT_EQ(pc::MemAvail(), before);
}

// The host allocator hands a freed block out again as it was left (the
// kit takes and gives back one for every text it prints): each is
// zero-filled all the same.
TEST(HeapTest, ABlockTakenAgainIsZeroedAgain) {
  for (int round = 0; round < 3; ++round) {
    auto* p = static_cast<unsigned char*>(pc::HeapAlloc(584));
    ASSERT_NE(p, nullptr);
    bool zero = true;
    for (int i = 0; i < 584; ++i) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero) << "round " << round;
    std::memset(p, 0xA5, 584);
    pc::HeapFree(p, 584);
  }
}

TEST(HeapTest, ExhaustedArenaIsTheHeapOverflowError) {
  ran.clear();
  pc::AddExitProc(ProcA);
  long before = pc::MemAvail();
  void* big = pc::HeapAlloc(static_cast<size_t>(before - 64));
  EXPECT_EQ(pc::MemAvail(), 64);
  EXPECT_EQ(CodeOf([] { pc::HeapAlloc(100); }), pc::kErrHeapOverflow);
  EXPECT_EQ(ran, "A");
  EXPECT_EQ(pc::LocalMessages().back(), "Runtime error 203: heap overflow");
  EXPECT_EQ(pc::MemAvail(), 64);  // the refused block took nothing
  pc::HeapFree(big, static_cast<size_t>(before - 64));
  EXPECT_EQ(pc::MemAvail(), before);
}

// HeapHasRoom answers what taking the blocks together would do, in the
// heap's granules, and takes nothing.
TEST(HeapTest, RoomIsWhatTakingTheBlocksTogetherWouldFind) {
  long before = pc::MemAvail();
  void* big = pc::HeapAlloc(static_cast<size_t>(before - 96));
  EXPECT_EQ(pc::MemAvail(), 96);
  EXPECT_TRUE(pc::HeapHasRoom({48, 48}));
  EXPECT_FALSE(pc::HeapHasRoom({49, 48}));  // 56 and 48 in granules
  EXPECT_TRUE(pc::HeapHasRoom({96}));
  EXPECT_FALSE(pc::HeapHasRoom({97}));
  EXPECT_TRUE(pc::HeapHasRoom({0, 0, 80}));
  EXPECT_FALSE(pc::HeapHasRoom({0, 0, 81}));  // a block of nothing still takes a granule
  EXPECT_EQ(pc::MemAvail(), 96);
  pc::HeapFree(big, static_cast<size_t>(before - 96));
  EXPECT_EQ(pc::MemAvail(), before);
}

}  // namespace
