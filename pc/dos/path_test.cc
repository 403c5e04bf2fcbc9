/*
 * Runs HostPath on a real directory tree and compares the host path it returns, character for
 * character. The fixture fills a temporary directory with names in mixed case and maps drive C to
 * it, so an expected path is that directory plus a suffix. Environment variables and the current
 * directory belong to the whole process, so the tests that change them for a lookup put them back.
 */
#include "pc/dos/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pc/dos/errors.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first in byte order is made neither first nor last, so a
    // choice by directory order shows.
    dir.write("BBS/users.dat", "lower");
    dir.write("BBS/USERS.DAT", "upper");
    dir.write("BBS/Users.Dat", "mixed");
    dir.write("Bbs2/Sub/File.txt", "x");
    dir.write("Node/CONFIG.1", "x");
  }
  TestDir dir;
  // Declared after dir because members are initialised in declaration order and this one reads
  // dir.path().
  DriveMapping c{'C', dir.path()};
};

struct PathCase {
  const char* dos;
  const char* host;  // under the mapped directory
};

TEST_F(PathTest, DriveNamesMatchWithoutRegardToCase) {
  const PathCase cases[] = {
      {"C:\\BBS\\USERS.DAT", "/BBS/USERS.DAT"},
      {"C:\\bbs\\users.dat", "/BBS/users.dat"},     // exact match wins
      {"C:\\Bbs\\Users.Dat", "/BBS/Users.Dat"},
      {"C:\\Bbs\\uSERS.dat", "/BBS/USERS.DAT"},     // else the first in byte order
      {"c:/bbs2/SUB/file.TXT", "/Bbs2/Sub/File.txt"},
      {"C:\\node\\config.1", "/Node/CONFIG.1"},
      {"C:\\BBS\\New.Txt", "/BBS/New.Txt"},         // missing: given case kept
      {"C:\\Nope\\Deeper\\X.TXT", "/Nope/Deeper/X.TXT"},
      {"C:\\bbs\\.\\..\\BBS2\\sub", "/Bbs2/Sub"},
      {"C:\\..\\..\\bbs", "/BBS"},                  // ".." stops at the drive's root
      {"C:bbs", "/BBS"},
      {"C:\\NODE\\", "/Node/"},
  };
  for (const PathCase& c : cases) {
    std::string host;
    // Starts at a value that is no success code, so the 0 checked below proves HostPath set it.
    int error = -1;
    EXPECT_TRUE(pc::HostPath(c.dos, host, &error)) << c.dos;
    EXPECT_EQ(error, 0) << c.dos;
    EXPECT_EQ(host, dir.path() + c.host) << c.dos;
  }
  EXPECT_EQ(pc::HostPath("C:"), dir.path());
}

TEST_F(PathTest, DriveVariableOfEitherCaseAndTrailingSlash) {
  // The trailing slash is stripped from the root, otherwise the results would hold "//BBS".
  setenv("MOLVAN_DRIVE_d", (dir.path() + "/").c_str(), 1);
  EXPECT_EQ(pc::HostPath("D:\\bbs\\users.dat"), dir.path() + "/BBS/users.dat");
  EXPECT_EQ(pc::HostPath("d:\\NODE"), dir.path() + "/Node");
  unsetenv("MOLVAN_DRIVE_d");
}

TEST_F(PathTest, UnmappedDriveIsPathNotFound) {
  unsetenv("MOLVAN_DRIVE_Q");
  std::string host = "old";
  int error = 0;
  EXPECT_FALSE(pc::HostPath("Q:\\BBS\\USERS.DAT", host, &error));
  EXPECT_EQ(error, pc::kErrPathNotFound);
  EXPECT_EQ(pc::HostPath("Q:\\X"), "");
}

TEST_F(PathTest, PathsWithoutDriveAreHostPaths) {
  std::string dosAbs = dir.path() + "\\bbs2\\sub\\FILE.TXT";
  EXPECT_EQ(pc::HostPath(dosAbs), dir.path() + "/Bbs2/Sub/File.txt");

  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(pc::HostPath("bbs\\users.dat"), "BBS/users.dat");
  EXPECT_EQ(pc::HostPath(".\\node\\config.1"), "Node/CONFIG.1");
  EXPECT_EQ(pc::HostPath("LAUREL.INI"), "LAUREL.INI");
  // The first ".." cancels bbs2; the second finds no name left and no root to stop at, so it
  // stays.
  EXPECT_EQ(pc::HostPath("bbs2\\..\\..\\x"), "../x");  // the host's own ".." above the start
  ASSERT_EQ(chdir(old), 0);
}

}  // namespace
