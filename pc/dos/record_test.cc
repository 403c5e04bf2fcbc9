#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/testdir.h"

namespace {

using pc_test::DriveMapping;
using pc_test::TestDir;

// n records of size bytes; record k is filled with the byte 'A' + k % 26
// and starts with its number in decimal.
std::string Records(int n, int size) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    std::string r(size, static_cast<char>('A' + k % 26));
    std::string num = std::to_string(k);
    r.replace(0, num.size(), num);
    s += r;
  }
  return s;
}

class RecordTest : public ::testing::Test {
 protected:
  TestDir dir;
  DriveMapping c{'C', dir.path()};
  pc::RecordFile f;
  void TearDown() override {
    if (f.isOpen()) pc::RecordClose(f);
  }
};

TEST_F(RecordTest, IncompleteLastRecordIsNotARecord) {
  dir.write("USERS.DAT", Records(3, 1000).substr(0, 2500));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\users.dat", 1000, pc::kAccessReadWrite), 0);
  std::string rec(1000, '\0');
  EXPECT_FALSE(pc::RecordEof(f));
  ASSERT_EQ(pc::RecordRead(f, rec.data()), 0);
  EXPECT_EQ(rec, Records(1, 1000));
  EXPECT_FALSE(pc::RecordEof(f));
  ASSERT_EQ(pc::RecordRead(f, rec.data()), 0);
  EXPECT_EQ(rec, Records(2, 1000).substr(1000));
  EXPECT_TRUE(pc::RecordEof(f));
  EXPECT_EQ(pc::RecordRead(f, rec.data()), pc::kErrReadPastEnd);
  EXPECT_EQ(pc::RecordClose(f), 0);
}

TEST_F(RecordTest, EofAtExactEndAndForEmptyFile) {
  dir.write("EMPTY.DAT", "");
  ASSERT_EQ(pc::RecordOpen(f, "C:\\EMPTY.DAT", 350, pc::kAccessRead), 0);
  EXPECT_TRUE(pc::RecordEof(f));
  char rec[350];
  EXPECT_EQ(pc::RecordRead(f, rec), pc::kErrReadPastEnd);
  pc::RecordClose(f);

  dir.write("THREE.DAT", Records(3, 100));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\THREE.DAT", 100, pc::kAccessRead), 0);
  int read = 0;
  while (!pc::RecordEof(f)) {
    ASSERT_EQ(pc::RecordRead(f, rec), 0);
    ++read;
  }
  EXPECT_EQ(read, 3);
}

TEST_F(RecordTest, SequentialReadAcrossReadAheadBlocksAndSeek) {
  const int n = 300, size = 1000;  // several read-ahead blocks
  std::string all = Records(n, size);
  dir.write("USERS.DAT", all);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessReadWrite), 0);
  std::string rec(size, '\0');
  int k = 0;
  while (!pc::RecordEof(f)) {
    ASSERT_EQ(pc::RecordRead(f, rec.data()), 0);
    ASSERT_EQ(rec, all.substr(static_cast<size_t>(k) * size, size)) << "record " << k;
    ++k;
  }
  EXPECT_EQ(k, n);
  for (long at : {5L, 250L, 0L, 299L}) {
    ASSERT_EQ(pc::RecordSeek(f, at), 0);
    ASSERT_EQ(pc::RecordRead(f, rec.data()), 0);
    EXPECT_EQ(rec, all.substr(static_cast<size_t>(at) * size, size)) << "record " << at;
  }
  EXPECT_EQ(pc::RecordSeek(f, 300), 0);
  EXPECT_TRUE(pc::RecordEof(f));
  EXPECT_EQ(pc::RecordRead(f, rec.data()), pc::kErrReadPastEnd);
}

// Records read in place are the records RecordRead copies, across blocks
// (a record size that does not divide the block) and past the end.
TEST_F(RecordTest, InPlaceReadsAcrossBlocks) {
  const int n = 500, size = 350;
  std::string all = Records(n, size);
  dir.write("BBS1.DAT", all + "tail");
  ASSERT_EQ(pc::RecordOpen(f, "C:\\BBS1.DAT", size, pc::kAccessRead), 0);
  int k = 0;
  while (!pc::RecordEof(f)) {
    const void* rec = nullptr;
    ASSERT_EQ(pc::RecordReadInPlace(f, rec), 0);
    ASSERT_EQ(std::string(static_cast<const char*>(rec), size), all.substr(size_t(k) * size, size)) << k;
    ++k;
  }
  EXPECT_EQ(k, n);
  const void* rec = &k;
  EXPECT_EQ(pc::RecordReadInPlace(f, rec), pc::kErrReadPastEnd);
  EXPECT_EQ(rec, nullptr);
}

// Blocks of records hand on every whole record once, in order, whatever
// the block size, and end with none at an incomplete last record.
TEST_F(RecordTest, BlocksOfRecordsCoverTheFile) {
  const int n = 1234, size = 1000;
  std::string all = Records(n, size);
  dir.write("USERS.DAT", all + std::string(999, 'z'));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
  ASSERT_EQ(pc::RecordSeek(f, 3), 0);
  std::string seen;
  int blocks = 0;
  for (;;) {
    const void* first = nullptr;
    long count = -1;
    ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
    if (count == 0) break;
    ASSERT_GT(count, 0);
    seen.append(static_cast<const char*>(first), size_t(count) * size);
    ++blocks;
  }
  EXPECT_EQ(seen, all.substr(3 * size));
  EXPECT_GT(blocks, 1);
  EXPECT_TRUE(pc::RecordEof(f));
}

// The end test reads ahead; what it answers is the file as it is now.
TEST_F(RecordTest, EofSeesRecordsAddedByAnotherWriter) {
  dir.write("USERS.DAT", Records(2, 100));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", 100, pc::kAccessRead), 0);
  char rec[100];
  ASSERT_EQ(pc::RecordRead(f, rec), 0);
  ASSERT_EQ(pc::RecordRead(f, rec), 0);
  EXPECT_TRUE(pc::RecordEof(f));
  dir.write("USERS.DAT", Records(3, 100).substr(0, 250));  // half a record more
  EXPECT_TRUE(pc::RecordEof(f));
  dir.write("USERS.DAT", Records(3, 100));
  EXPECT_FALSE(pc::RecordEof(f));
  ASSERT_EQ(pc::RecordRead(f, rec), 0);
  EXPECT_EQ(std::string(rec, 100), Records(3, 100).substr(200));
  EXPECT_TRUE(pc::RecordEof(f));
}

TEST_F(RecordTest, EofOfAFileOpenedForWritingOnly) {
  dir.write("NODE.DAT", Records(2, 10));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\NODE.DAT", 10, pc::kAccessWrite), 0);
  EXPECT_FALSE(pc::RecordEof(f));
  ASSERT_EQ(pc::RecordSeek(f, 2), 0);
  EXPECT_TRUE(pc::RecordEof(f));
  ASSERT_EQ(pc::RecordWrite(f, "APPENDED.2"), 0);
  ASSERT_EQ(pc::RecordSeek(f, 2), 0);
  EXPECT_FALSE(pc::RecordEof(f));
}

TEST_F(RecordTest, WriteIsSeenByTheNextReadAndOnDisk) {
  dir.write("NODE.DAT", Records(4, 10));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\NODE.DAT", 10, pc::kAccessReadWrite), 0);
  char rec[10];
  ASSERT_EQ(pc::RecordRead(f, rec), 0);  // the read-ahead now holds records 0 to 3
  ASSERT_EQ(pc::RecordWrite(f, "NEWRECORD1"), 0);
  EXPECT_EQ(f.position, 2);
  ASSERT_EQ(pc::RecordSeek(f, 1), 0);
  ASSERT_EQ(pc::RecordRead(f, rec), 0);
  EXPECT_EQ(std::string(rec, 10), "NEWRECORD1");
  ASSERT_EQ(pc::RecordSeek(f, 4), 0);  // past the end: the file grows
  ASSERT_EQ(pc::RecordWrite(f, "APPENDED.4"), 0);
  pc::RecordClose(f);
  std::string want = Records(4, 10);
  want.replace(10, 10, "NEWRECORD1");
  EXPECT_EQ(dir.read("NODE.DAT"), want + "APPENDED.4");
}

TEST_F(RecordTest, AccessIsChecked) {
  dir.write("RO.DAT", Records(2, 10));
  dir.readOnly("RO.DAT");
  dir.write("RW.DAT", Records(2, 10));
  dir.mkdir("DIR");
  char rec[10];
  EXPECT_EQ(pc::RecordOpen(f, "C:\\RO.DAT", 10, pc::kAccessReadWrite), pc::kErrAccessDenied);
  EXPECT_FALSE(f.isOpen());
  EXPECT_EQ(pc::RecordOpen(f, "C:\\RO.DAT", 10, pc::kAccessWrite), pc::kErrAccessDenied);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\RO.DAT", 10, pc::kAccessRead), 0);
  EXPECT_EQ(pc::RecordWrite(f, "0123456789"), pc::kErrAccessDenied);
  pc::RecordClose(f);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\RW.DAT", 10, pc::kAccessWrite), 0);
  EXPECT_EQ(pc::RecordRead(f, rec), pc::kErrAccessDenied);
  pc::RecordClose(f);

  EXPECT_EQ(pc::RecordOpen(f, "C:\\DIR", 10, pc::kAccessRead), pc::kErrAccessDenied);
  EXPECT_EQ(pc::RecordOpen(f, "C:\\MISSING.DAT", 10, pc::kAccessRead), pc::kErrFileNotFound);
  EXPECT_EQ(pc::RecordOpen(f, "C:\\NODIR\\X.DAT", 10, pc::kAccessRead), pc::kErrPathNotFound);
  unsetenv("MOLVAN_DRIVE_Q");
  EXPECT_EQ(pc::RecordOpen(f, "Q:\\X.DAT", 10, pc::kAccessRead), pc::kErrPathNotFound);
  EXPECT_EQ(pc::RecordOpen(f, "C:\\RW.DAT", 10, 0x03), pc::kErrInvalidAccess);
  EXPECT_FALSE(f.isOpen());
}

TEST_F(RecordTest, ClosedFileIsNotOpen) {
  char rec[10];
  EXPECT_EQ(pc::RecordRead(f, rec), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::RecordWrite(f, rec), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::RecordSeek(f, 0), pc::kErrFileNotOpen);
  EXPECT_EQ(pc::RecordClose(f), pc::kErrFileNotOpen);
  EXPECT_TRUE(pc::RecordEof(f));
}

struct ShareCase {
  uint8_t first, second;
  int want;  // result of the second open while the first is open
};

TEST_F(RecordTest, SharingModesOfTwoOpeners) {
  dir.write("USERS.DAT", Records(2, 10));
  const uint8_t rw = pc::kAccessReadWrite, rd = pc::kAccessRead;
  const ShareCase cases[] = {
      {rw | pc::kShareCompat, rw | pc::kShareCompat, 0},
      {rw | pc::kShareDenyNone, rw | pc::kShareDenyNone, 0},
      {rw | pc::kShareCompat, rw | pc::kShareDenyNone, 0},
      {rd | pc::kShareDenyWrite, rd | pc::kShareDenyWrite, 0},
      {rw | pc::kShareDenyAll, rw | pc::kShareCompat, pc::kErrAccessDenied},
      {rw | pc::kShareDenyAll, rd | pc::kShareDenyNone, pc::kErrAccessDenied},
      {rd | pc::kShareDenyNone, rd | pc::kShareDenyAll, pc::kErrAccessDenied},
      {rw | pc::kShareDenyWrite, rd | pc::kShareDenyWrite, pc::kErrAccessDenied},
      {rd | pc::kShareDenyWrite, rw | pc::kShareDenyWrite, pc::kErrAccessDenied},
  };
  for (const ShareCase& sc : cases) {
    pc::RecordFile first, second;
    ASSERT_EQ(pc::RecordOpen(first, "C:\\USERS.DAT", 10, sc.first), 0);
    EXPECT_EQ(pc::RecordOpen(second, "C:\\USERS.DAT", 10, sc.second), sc.want)
        << std::hex << int(sc.first) << " then " << int(sc.second);
    EXPECT_EQ(second.isOpen(), sc.want == 0);
    if (second.isOpen()) pc::RecordClose(second);
    pc::RecordClose(first);
    // Once the first is closed, the second may have the file.
    ASSERT_EQ(pc::RecordOpen(second, "C:\\USERS.DAT", 10, sc.second), 0);
    pc::RecordClose(second);
  }
}

}  // namespace
