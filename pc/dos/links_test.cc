// Planted symlinks and FIFOs, the modes of created files and the attributes that a
// replaced file keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

constexpr uid_t kNobody = 65534;

class LinksTest : public ::testing::Test {
 protected:
  TestDir dir;
  TestDir outside;  // where a planted link points: not the board's
  DriveMapping c{'C', dir.path()};

  void SetUp() override { outside.write("precious", "precious\n"); }

  // A symlink at name in the board directory to the file outside it, owned
  // by owner.
  void Plant(const std::string& name, uid_t owner) {
    ASSERT_EQ(symlink(outside.file("precious").c_str(), dir.file(name).c_str()), 0);
    ASSERT_EQ(lchown(dir.file(name).c_str(), owner, owner), 0);
  }
  bool IsLink(const std::string& name) {
    struct stat st;
    return lstat(dir.file(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
};

// The temporary that a replaced file is written to once had a name anyone
// could foresee (".NODE.1.<pid>.new") and was opened through whatever stood
// there: a link planted at it overwrote a file outside the board.
TEST_F(LinksTest, ALinkAtTheTemporaryNameIsNeverWritten) {
  Plant("." + std::string("NODE.1.") + std::to_string(getpid()) + ".new", getuid());
  ASSERT_EQ(pc::FileReplace("C:\\NODE.1", "record"), 0);
  EXPECT_EQ(outside.read("precious"), "precious\n");
  EXPECT_FALSE(IsLink("NODE.1"));
  EXPECT_EQ(dir.read("NODE.1"), "record");
}

// A link at the name of a file the kit writes, planted by another user,
// is refused (access denied) by every way of writing; the file it points
// to is untouched and the link stays as it was.
TEST_F(LinksTest, ALinkOfAnotherUserIsAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  struct Case {
    const char* name;
    std::function<int()> write;
  } cases[] = {
      {"replace", [] { return pc::FileReplace("C:\\NODE.1", "record"); }},
      {"append", [] {
         pc::TextFile t;
         int e = pc::TextAppend(t, "C:\\NODE.1");
         if (e == 0) {
           e = pc::TextWriteLine(t, "line");
           pc::TextClose(t);
         }
         return e;
       }},
      {"append or create", [] {
         pc::TextFile t;
         int e = pc::TextAppend(t, "C:\\NODE.1", true);
         if (e == 0) {
           e = pc::TextWriteLine(t, "line");
           pc::TextClose(t);
         }
         return e;
       }},
      {"create", [] {
         pc::TextFile t;
         int e = pc::TextCreate(t, "C:\\NODE.1");
         if (e == 0) pc::TextClose(t);
         return e;
       }},
      {"record write", [] {
         pc::RecordFile r;
         int e = pc::RecordOpen(r, "C:\\NODE.1", 4, pc::kAccessReadWrite);
         if (e == 0) pc::RecordClose(r);
         return e;
       }},
  };
  for (const Case& k : cases) {
    unlink(dir.file("NODE.1").c_str());
    Plant("NODE.1", kNobody);
    EXPECT_EQ(k.write(), pc::kErrAccessDenied) << k.name;
    EXPECT_EQ(outside.read("precious"), "precious\n") << k.name;
    EXPECT_TRUE(IsLink("NODE.1")) << k.name;
  }
  // A dangling one too: nothing is created where it points.
  unlink(dir.file("NODE.1").c_str());
  ASSERT_EQ(symlink(outside.file("made").c_str(), dir.file("NODE.1").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("NODE.1").c_str(), kNobody, kNobody), 0);
  pc::TextFile t;
  EXPECT_EQ(pc::TextAppend(t, "C:\\NODE.1", true), pc::kErrAccessDenied);
  EXPECT_EQ(pc::FileReplace("C:\\NODE.1", "x"), pc::kErrAccessDenied);
  EXPECT_EQ(access(outside.file("made").c_str(), F_OK), -1);
}

// Every way of writing a file, for the tables below: the DOS error.
int WriteEveryWay(const char* way, const char* dosPath) {
  const std::string w = way;
  if (w == "replace") return pc::FileReplace(dosPath, "record");
  if (w == "record write") {
    pc::RecordFile r;
    int e = pc::RecordOpen(r, dosPath, 4, pc::kAccessReadWrite);
    if (e == 0) pc::RecordClose(r);
    return e;
  }
  pc::TextFile t;
  int e = w == "create" ? pc::TextCreate(t, dosPath) : pc::TextAppend(t, dosPath, w == "append or create");
  if (e == 0) {
    e = pc::TextWriteLine(t, "line");
    const int closed = pc::TextClose(t);
    if (e == 0) e = closed;
  }
  return e;
}
const char* const kWays[] = {"replace", "append", "append or create", "create", "record write"};

// The sysop's own link to a directory anyone may write in, where another
// user linked onward: once only the first link's owner was looked at, and
// the door replaced the other user's target (a root-only file) with the
// node record and appended its log line to it. Every link of the chain is
// looked at now, whether it stands at a file's name or for a directory on
// the way, and the file is refused.
TEST_F(LinksTest, AChainWithALinkOfAnotherUserIsAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  TestDir shared;  // world-writable, as /tmp is
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  outside.mkdir("etc");
  outside.write("etc/NODE.1", "precious\n");
  struct Chain {
    const char* name;
    const char* second;  // what the stranger's link in the shared directory is
    const char* target;  // and where it points
    const char* sysops;  // where the sysop's NODE.1 points in the shared directory
  } chains[] = {
      {"the second link at the name", "NODE.1", "precious", "NODE.1"},
      {"the second link a directory", "dir", "etc", "dir/NODE.1"},
  };
  for (const Chain& chain : chains) {
    for (const char* way : kWays) {
      SCOPED_TRACE(std::string(chain.name) + ", " + way);
      for (const char* n : {"NODE.1", "dir"}) unlink(shared.file(n).c_str());
      unlink(dir.file("NODE.1").c_str());
      ASSERT_EQ(symlink(outside.file(chain.target).c_str(), shared.file(chain.second).c_str()), 0);
      ASSERT_EQ(lchown(shared.file(chain.second).c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(symlink(shared.file(chain.sysops).c_str(), dir.file("NODE.1").c_str()), 0);
      EXPECT_EQ(WriteEveryWay(way, "C:\\NODE.1"), pc::kErrAccessDenied);
      EXPECT_EQ(outside.read("precious"), "precious\n");
      EXPECT_EQ(outside.read("etc/NODE.1"), "precious\n");
      EXPECT_TRUE(IsLink("NODE.1"));
    }
  }
}

// A chain of the door's own links (and root's) is followed to its end, one
// link at a time, wherever they point, relative ones and ".." in them too;
// a file the last link names that is not there yet is made where the chain
// ends. A chain that comes back to itself is refused.
TEST_F(LinksTest, AChainOfTheDoorsOwnLinksIsFollowedToItsEnd) {
  TestDir shared;
  outside.mkdir("sub");
  ASSERT_EQ(symlink(outside.path().c_str(), shared.file("to-outside").c_str()), 0);
  ASSERT_EQ(symlink("to-outside/sub/../precious", shared.file("NODE.1").c_str()), 0);
  ASSERT_EQ(symlink(shared.file("NODE.1").c_str(), dir.file("NODE.1").c_str()), 0);
  ASSERT_EQ(pc::FileReplace("C:\\NODE.1", "record"), 0);
  EXPECT_EQ(outside.read("precious"), "record");
  EXPECT_TRUE(IsLink("NODE.1"));
  ASSERT_EQ(WriteEveryWay("append", "C:\\NODE.1"), 0);
  EXPECT_EQ(outside.read("precious"), "recordline\r\n");

  ASSERT_EQ(symlink("to-outside/sub/../made", shared.file("LOG1.TXT").c_str()), 0);
  ASSERT_EQ(symlink(shared.file("LOG1.TXT").c_str(), dir.file("LOG1.TXT").c_str()), 0);
  ASSERT_EQ(WriteEveryWay("append or create", "C:\\LOG1.TXT"), 0);
  EXPECT_EQ(outside.read("made"), "line\r\n");

  ASSERT_EQ(symlink(dir.file("LOOP.B").c_str(), dir.file("LOOP.A").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("LOOP.A").c_str(), dir.file("LOOP.B").c_str()), 0);
  for (const char* way : kWays) EXPECT_NE(WriteEveryWay(way, "C:\\LOOP.A"), 0) << way;
}

// A FIFO at a file's name, with no one at its other end: every way of
// opening it, for reading or writing, is access denied at once (a blocking
// open would wait for a writer or a reader for good).
TEST_F(LinksTest, AFifoAtTheNameIsAccessDeniedAndNeverWaitedFor) {
  ASSERT_EQ(mkfifo(dir.file("NODE.1").c_str(), 0666), 0);
  for (const char* way : kWays) EXPECT_EQ(WriteEveryWay(way, "C:\\NODE.1"), pc::kErrAccessDenied) << way;
  pc::TextFile t;
  EXPECT_EQ(pc::TextOpenRead(t, "C:\\NODE.1"), pc::kErrAccessDenied);
  pc::RecordFile r;
  EXPECT_EQ(pc::RecordOpen(r, "C:\\NODE.1", 4, pc::kAccessRead), pc::kErrAccessDenied);
  std::string bytes;
  EXPECT_EQ(pc::FileReadAll("C:\\NODE.1", bytes, 100), pc::kErrAccessDenied);
  EXPECT_FALSE(t.isOpen());
  EXPECT_FALSE(r.isOpen());
  struct stat st;
  ASSERT_EQ(lstat(dir.file("NODE.1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The door's own links (or root's) are the sysop's: they are followed.
TEST_F(LinksTest, ALinkOfTheDoorsOwnUserIsFollowed) {
  Plant("LOG1.TXT", geteuid());
  pc::TextFile t;
  ASSERT_EQ(pc::TextAppend(t, "C:\\LOG1.TXT", true), 0);
  ASSERT_EQ(pc::TextWriteLine(t, "line"), 0);
  ASSERT_EQ(pc::TextClose(t), 0);
  EXPECT_EQ(outside.read("precious"), "precious\nline\r\n");

  // A replaced file behind a link: the target is replaced, the link kept.
  Plant("NODE.1", geteuid());
  ASSERT_EQ(pc::FileReplace("C:\\NODE.1", "record"), 0);
  EXPECT_TRUE(IsLink("NODE.1"));
  EXPECT_EQ(outside.read("precious"), "record");
}

// The board and the door may run as different users: the replaced file
// keeps the old one's permissions, owner and group. (Once mode 664 and
// owner 65534 became the door's after one session, and the board lost its
// write access.)
TEST_F(LinksTest, AReplacedFileKeepsItsModeOwnerAndGroup) {
  dir.write("NODE.1", "old");
  ASSERT_EQ(chmod(dir.file("NODE.1").c_str(), 0660), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.file("NODE.1").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(pc::FileReplace("C:\\NODE.1", "new"), 0);
  EXPECT_EQ(dir.read("NODE.1"), "new");
  EXPECT_EQ(ModeOf(dir.file("NODE.1")), 0660u);
  if (root) {
    struct stat st;
    ASSERT_EQ(stat(dir.file("NODE.1").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
  }
}

// Created files honour the umask and are never writable by the world,
// whatever the umask allows.
TEST_F(LinksTest, CreatedFilesHonourTheUmaskAndAreNeverWorldWritable) {
  struct Case {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0664}, {022, 0644}, {027, 0640}};
  for (const Case& k : cases) {
    const mode_t saved = umask(k.umask);
    pc::TextFile t;
    const int appended = pc::TextAppend(t, "C:\\LOG.TXT", true);
    if (appended == 0) pc::TextClose(t);
    const int created = pc::TextCreate(t, "C:\\CAP.TXT");
    if (created == 0) pc::TextClose(t);
    const int replaced = pc::FileReplace("C:\\NODE.2", "x");
    umask(saved);
    ASSERT_EQ(appended, 0);
    ASSERT_EQ(created, 0);
    ASSERT_EQ(replaced, 0);
    EXPECT_EQ(ModeOf(dir.file("LOG.TXT")), k.mode) << "umask " << k.umask;
    EXPECT_EQ(ModeOf(dir.file("CAP.TXT")), k.mode) << "umask " << k.umask;
    EXPECT_EQ(ModeOf(dir.file("NODE.2")), k.mode) << "umask " << k.umask;
    for (const char* name : {"LOG.TXT", "CAP.TXT", "NODE.2"}) unlink(dir.file(name).c_str());
  }
}

}  // namespace
