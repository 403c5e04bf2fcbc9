// Planted symlinks, the modes of created files and the attributes that a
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
