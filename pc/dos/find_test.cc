/*
 * Fills a test directory, maps it as drive C and searches it through FindFirst and FindNext,
 * comparing what is found with the expected names, attributes, sizes and stamps. Found runs a
 * whole search for the tests that care about the set and order of names; the others look at the
 * record or the error code directly. The last test needs no directory and checks the packing of
 * time stamps alone.
 */
#include "pc/dos/find.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names mix upper and lower case to show byte order and matching without regard to case.
    // Writing bbs/BBS1.DAT also gives the root a directory, bbs.
    for (const char* name : {"USERS.DAT", "Config.1", "readme", "notes.txt", "ro.txt", ".hidden", "bbs/BBS1.DAT"})
      dir.write(name, "12345");
    dir.readOnly("ro.txt");
    dir.mkdir("Sub");
  }
  std::vector<std::string> Found(const std::string& pattern, uint8_t attr) {
    std::vector<std::string> names;
    pc::SearchRec rec;
    int r = pc::FindFirst(pattern, attr, rec);
    while (r == 0) {
      names.push_back(rec.name);
      r = pc::FindNext(rec);
    }
    // A search that fails with another error, such as path not found, fails here instead of
    // passing as an empty list. The further call shows that a finished record goes on reporting
    // the end.
    EXPECT_EQ(r, pc::kErrNoMoreFiles) << pattern;
    EXPECT_EQ(pc::FindNext(rec), pc::kErrNoMoreFiles) << pattern;
    return names;
  }
  TestDir dir;
  // Declared after dir because members are built in order of declaration and this one uses
  // dir.path().
  DriveMapping c{'C', dir.path()};
};

using Names = std::vector<std::string>;

TEST_F(FindTest, AttributesAdmitFiles) {
  EXPECT_EQ(Found("C:\\*.*", 0), (Names{"Config.1", "USERS.DAT", "notes.txt", "readme", "ro.txt"}));
  EXPECT_EQ(Found("C:\\*.*", pc::kAttrDirectory),
            (Names{"Config.1", "Sub", "USERS.DAT", "bbs", "notes.txt", "readme", "ro.txt"}));
  EXPECT_EQ(Found("C:\\*.*", pc::kAttrHidden),
            (Names{".hidden", "Config.1", "USERS.DAT", "notes.txt", "readme", "ro.txt"}));
  // Read-only and archive are not among the bits that exclude a file, so asking for them changes
  // nothing: ro.txt was already found with attribute 0.
  EXPECT_EQ(Found("C:\\*.*", pc::kAttrReadOnly | pc::kAttrArchive),
            (Names{"Config.1", "USERS.DAT", "notes.txt", "readme", "ro.txt"}));
  EXPECT_EQ(Found("C:\\SUB", 0), Names{});
  EXPECT_EQ(Found("C:\\SUB", pc::kAttrDirectory), Names{"Sub"});
}

TEST_F(FindTest, WildcardsAsOnDos) {
  struct Case {
    const char* pattern;
    Names want;
  };
  const Case cases[] = {
      {"C:\\users.dat", {"USERS.DAT"}},
      {"C:\\*.TXT", {"notes.txt", "ro.txt"}},
      {"C:\\*", {"readme"}},  // no extension in the pattern: none in the name
      {"C:\\*.", {"readme"}},
      {"C:\\R*", {"readme"}},
      {"C:\\R*.*", {"readme", "ro.txt"}},
      {"C:\\?????.*", {"USERS.DAT", "notes.txt", "ro.txt"}},  // "?" also takes nothing at the end
      {"C:\\C?NFIG.?", {"Config.1"}},
      {"C:\\CONFIG.?X", {}},
      {"C:\\U*XYZ.D*Q", {"USERS.DAT"}},  // after "*" the rest of the part is not looked at
      {"C:\\bbs\\bbs?.dat", {"BBS1.DAT"}},
      {"C:\\BBS\\BBS2.DAT", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.pattern, 0), c.want) << c.pattern;
}

TEST_F(FindTest, RecordHoldsAttributeSizeAndLocalTimeStamp) {
  // StampOf converts with localtime_r, so the time is built as local time too and the result holds
  // in any zone; tm_isdst -1 lets mktime work out daylight saving. Months count from 0, so 5 is
  // June.
  tm local = {};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes(dir.file("ro.txt").c_str(), times), 0);

  pc::SearchRec rec;
  ASSERT_EQ(pc::FindFirst("C:\\RO.TXT", 0, rec), 0);
  EXPECT_EQ(rec.name, "ro.txt");
  EXPECT_EQ(rec.attr, pc::kAttrReadOnly);
  EXPECT_EQ(rec.size, 5);
  // The stamp keeps seconds in steps of two: 31 / 2 gives 15, which reads back as 30.
  EXPECT_EQ(rec.time, pc::PackDosTime(2023, 6, 15, 13, 45, 30));
  ASSERT_EQ(pc::FindFirst("C:\\sub", pc::kAttrDirectory, rec), 0);
  EXPECT_EQ(rec.attr, pc::kAttrDirectory);
  ASSERT_EQ(pc::FindFirst("C:\\.hidden", pc::kAttrHidden, rec), 0);
  EXPECT_EQ(rec.attr, pc::kAttrHidden);
}

TEST_F(FindTest, MissingDirectoryAndNoMatch) {
  pc::SearchRec rec;
  EXPECT_EQ(pc::FindFirst("C:\\NODIR\\*.*", 0, rec), pc::kErrPathNotFound);
  EXPECT_EQ(pc::FindFirst("C:\\USERS.DAT\\*.*", 0, rec), pc::kErrPathNotFound);
  unsetenv("MOLVAN_DRIVE_Q");
  EXPECT_EQ(pc::FindFirst("Q:\\*.*", 0, rec), pc::kErrPathNotFound);
  // The directory exists and just the name is missing, so the answer is 18 rather than 3.
  EXPECT_EQ(pc::FindFirst("C:\\NOTHERE.DAT", 0, rec), pc::kErrNoMoreFiles);
}

TEST(PackDosTime, FieldsInTheirBits) {
  EXPECT_EQ(pc::PackDosTime(1980, 1, 1, 0, 0, 0), 0x00210000u);
  EXPECT_EQ(pc::PackDosTime(2000, 1, 1, 0, 0, 0), 0x28210000u);
  // By field: 19 << 25 is 0x26000000, 12 << 21 is 0x01800000, 31 << 16 is 0x001F0000, 23 << 11 is
  // 0xB800, 59 << 5 is 0x760 and 59 / 2 is 0x1D.
  EXPECT_EQ(pc::PackDosTime(1999, 12, 31, 23, 59, 59), 0x279FBF7Du);
  EXPECT_EQ(pc::PackDosTime(1999, 12, 31, 23, 59, 58), pc::PackDosTime(1999, 12, 31, 23, 59, 59));
}

}  // namespace
