// What a replaced file's temporaries leave behind: nothing, whichever way
// the writer ended.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "pc/dos/files.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

std::set<std::string> Names(const TestDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

// The pid of a process that has ended.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A door killed (SIGKILL) while it wrote NODE.1 leaves its temporary: the
// next replace of the file, or the next start, takes it away, and leaves
// alone what a running process writes and what only looks alike.
TEST(ReplaceTest, TemporariesOfEndedProcessesAreRemoved) {
  TestDir dir;
  DriveMapping c{'C', dir.path()};
  const std::string tag = "0123456789abcdef";
  const std::string gone = ".NODE.1." + std::to_string(GonePid()) + "." + tag + ".new";
  const std::string older = ".NODE.1." + tag + ".new";  // the name before the pid was in it
  const std::string running = ".NODE.1." + std::to_string(getppid()) + "." + tag + ".new";
  const std::string otherFile = ".NODE.2." + std::to_string(GonePid()) + "." + tag + ".new";
  const std::string notOurs = ".NODE.1.notes.new";
  for (const std::string& name : {gone, older, running, otherFile, notOurs}) dir.write(name, "part");

  pc::RemoveLeftTemporaries("C:\\NODE.1");
  EXPECT_EQ(Names(dir), (std::set<std::string>{running, otherFile, notOurs}));

  dir.write(gone, "part");
  ASSERT_EQ(pc::FileReplace("C:\\NODE.1", "record"), 0);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"NODE.1", running, otherFile, notOurs}));
  EXPECT_EQ(dir.read("NODE.1"), "record");
}

void ReplaceBeyondTheFileSizeLimit() {
  struct rlimit limit = {4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  pc::FileReplace("C:\\NODE.1", std::string(1 << 20, 'x'));
  _exit(3);
}

// A fatal signal while the new file is written takes the new file away;
// the old one stays as it was.
TEST(ReplaceDeathTest, AFatalSignalInTheMiddleLeavesTheOldFileAlone) {
  TestDir dir;
  DriveMapping c{'C', dir.path()};
  dir.write("NODE.1", "old");
  // The file-size limit stops the write half-way; its signal is the fatal one.
  EXPECT_EXIT(ReplaceBeyondTheFileSizeLimit(), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(Names(dir), std::set<std::string>{"NODE.1"});
  EXPECT_EQ(dir.read("NODE.1"), "old");
}

}  // namespace
