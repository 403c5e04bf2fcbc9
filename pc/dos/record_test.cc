#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// Reads blocks from record `from` to the end: their records joined, how
// many blocks came and how many of them from a mapped window.
std::string AllBlocks(pc::RecordFile& f, long from, int& blocks, int& mapped) {
  std::string seen;
  blocks = 0;
  mapped = 0;
  EXPECT_EQ(pc::RecordSeek(f, from), 0);
  for (;;) {
    const void* first = nullptr;
    long count = -1;
    EXPECT_EQ(pc::RecordReadBlock(f, first, count), 0);
    if (count <= 0) {
      EXPECT_EQ(count, 0);
      break;
    }
    seen.append(static_cast<const char*>(first), size_t(count) * size_t(f.recordSize));
    ++blocks;
    mapped += f.window.mapped();
  }
  return seen;
}

// Blocks of records hand on every whole record once, in order, whatever
// the record size (one that divides the 4 MiB window, ones that do not,
// one larger than it), and end with none at an incomplete last record.
TEST_F(RecordTest, BlocksOfRecordsCoverTheFile) {
  struct Case {
    int n, size;
  } cases[] = {{10000, 1000}, {3000, 4096}, {1500000, 7}, {4, 5 * 1024 * 1024 + 3}, {1234, 1000}};
  for (const Case& c : cases) {
    std::string all = Records(c.n, c.size);
    dir.write("USERS.DAT", all + std::string(size_t(c.size) - 1, 'z'));
    ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", c.size, pc::kAccessRead), 0);
    int blocks = 0, mapped = 0;
    EXPECT_TRUE(AllBlocks(f, 3, blocks, mapped) == all.substr(3 * size_t(c.size))) << c.size;
    EXPECT_EQ(mapped, blocks) << "a regular file is read where it lies";
    EXPECT_GT(blocks, (c.n - 3) * size_t(c.size) > 8400000 ? 1 : 0) << c.size;  // more than two windows
    EXPECT_TRUE(pc::RecordEof(f));
    pc::RecordClose(f);
    EXPECT_FALSE(f.window.mapped());
  }
}

// The mapped blocks give the records that RecordRead copies out of the
// read-ahead block; mixed with other reads and seeks they keep one
// position; a file that cannot be mapped (here: when the guard has no entry
// left for another window) still reads in blocks, from the read-ahead
// block, with the same records.
TEST_F(RecordTest, MappedBlocksAgreeWithTheReadAheadBlock) {
  const int n = 9000, size = 1000;
  std::string all = Records(n, size);
  dir.write("USERS.DAT", all);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
  std::string copied(size_t(n) * size, '\0');
  for (int k = 0; k < n; ++k) ASSERT_EQ(pc::RecordRead(f, copied.data() + size_t(k) * size), 0);
  EXPECT_TRUE(copied == all);
  int blocks = 0, mappedBlocks = 0;
  EXPECT_TRUE(AllBlocks(f, 0, blocks, mappedBlocks) == copied);
  EXPECT_EQ(mappedBlocks, blocks);
  EXPECT_EQ(blocks, 3);
  // A block, a record read, a block: one position.
  ASSERT_EQ(pc::RecordSeek(f, 4190), 0);
  const void* first;
  long count;
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  ASSERT_GT(count, 0);
  EXPECT_EQ(std::string(static_cast<const char*>(first), size), all.substr(4190 * size_t(size), size));
  const long after = 4190 + count;
  std::string rec(size, '\0');
  ASSERT_EQ(pc::RecordRead(f, rec.data()), 0);
  EXPECT_EQ(rec, all.substr(size_t(after) * size, size));
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(first), size), all.substr(size_t(after + 1) * size, size));
  pc::RecordClose(f);

  // Every guard entry taken by files that hold a block...
  std::vector<pc::RecordFile> holders(40);
  int mapped = 0;
  for (pc::RecordFile& h : holders) {
    ASSERT_EQ(pc::RecordOpen(h, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
    ASSERT_EQ(pc::RecordReadBlock(h, first, count), 0);
    mapped += h.window.mapped();
  }
  EXPECT_LT(mapped, int(holders.size()));
  // ... and the next file reads the same records through read-ahead blocks.
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
  EXPECT_TRUE(AllBlocks(f, 7, blocks, mappedBlocks) == all.substr(7 * size_t(size)));
  EXPECT_EQ(mappedBlocks, 0);
  EXPECT_GT(blocks, 20) << "128 KiB blocks";
  for (pc::RecordFile& h : holders) pc::RecordClose(h);
  pc::RecordClose(f);

  // A file open for writing only is not mapped either: its block read is
  // access denied, as its record read is.
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessWrite), 0);
  EXPECT_EQ(pc::RecordReadBlock(f, first, count), pc::kErrAccessDenied);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(f.window.mapped());
}

// Another program cuts the file short while a block of it is held: the
// bytes that went read as zeros instead of ending the program with SIGBUS,
// the bytes that stayed as they were; the next block read says that the
// block was not the file (general failure, as a host read error), and the
// ones after it see the new end.
TEST_F(RecordTest, AFileCutShortUnderAHeldBlockReadsZeros) {
  const int n = 3000, size = 1000;
  std::string all = Records(n, size);
  dir.write("USERS.DAT", all);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
  const void* first;
  long count;
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  ASSERT_EQ(count, n);
  ASSERT_TRUE(f.window.mapped());
  const size_t cut = 1234567;
  ASSERT_EQ(truncate(dir.file("USERS.DAT").c_str(), off_t(cut)), 0);
  std::string held(static_cast<const char*>(first), size_t(n) * size);
  EXPECT_TRUE(held.substr(0, cut) == all.substr(0, cut));
  EXPECT_EQ(held.find_first_not_of('\0', cut), std::string::npos);
  const long at = f.position;
  EXPECT_EQ(pc::RecordReadBlock(f, first, count), pc::kErrGeneralFailure);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(f.position, at);
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(pc::RecordSeek(f, 1000), 0);
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  EXPECT_EQ(count, long(cut / size) - 1000);
  EXPECT_EQ(std::string(static_cast<const char*>(first), size), all.substr(1000 * size_t(size), size));
  EXPECT_EQ(pc::RecordClose(f), 0);

  // Cut again under a held block that is read but not followed by another
  // block: the close says so.
  dir.write("USERS.DAT", all);
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", size, pc::kAccessRead), 0);
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  ASSERT_EQ(truncate(dir.file("USERS.DAT").c_str(), 0), 0);
  EXPECT_EQ(static_cast<const char*>(first)[size_t(n - 1) * size], '\0');
  EXPECT_EQ(pc::RecordClose(f), pc::kErrGeneralFailure);
}

// The guard stands only while a block is held, and hands every SIGBUS that
// is not a window's to the handler that was there before.
TEST_F(RecordTest, TheSigbusGuardPassesOtherFaultsOnAndGoes) {
  static std::atomic<int> theirs{0};
  struct sigaction mine = {}, saved = {};
  mine.sa_sigaction = [](int, siginfo_t* info, void*) {
    ++theirs;
    // Zeros where the fault was, so that the access goes through.
    uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~uintptr_t(4095);
    mmap(reinterpret_cast<void*>(page), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  };
  sigemptyset(&mine.sa_mask);
  mine.sa_flags = SA_SIGINFO;
  ASSERT_EQ(sigaction(SIGBUS, &mine, &saved), 0);
  // A mapping of our own past its file's end: touching it raises SIGBUS.
  dir.write("OTHER.DAT", "x");
  int fd = open(dir.file("OTHER.DAT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto* other = static_cast<volatile char*>(mmap(nullptr, 3 * 4096, PROT_READ, MAP_PRIVATE, fd, 0));
  close(fd);
  ASSERT_NE(other, MAP_FAILED);

  dir.write("USERS.DAT", Records(10, 100));
  ASSERT_EQ(pc::RecordOpen(f, "C:\\USERS.DAT", 100, pc::kAccessRead), 0);
  const void* first;
  long count;
  ASSERT_EQ(pc::RecordReadBlock(f, first, count), 0);
  ASSERT_TRUE(f.window.mapped());
  struct sigaction now = {};
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_NE(now.sa_sigaction, mine.sa_sigaction) << "the guard stands while the block is held";
  EXPECT_EQ(other[4096], 0);
  EXPECT_EQ(theirs.load(), 1) << "a fault outside every window reaches the handler before the guard";
  pc::RecordClose(f);
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_sigaction, mine.sa_sigaction) << "the guard is gone with the last window";
  EXPECT_EQ(other[2 * 4096], 0);
  EXPECT_EQ(theirs.load(), 2);
  munmap(const_cast<char*>(other), 3 * 4096);
  sigaction(SIGBUS, &saved, nullptr);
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
