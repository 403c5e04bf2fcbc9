/*
 * Runs one table of texts through NodeNumberFrom, covering both range limits, signs, blanks,
 * hexadecimal and 16-bit wraparound: 65537 is 65536 + 1, so it reads as node 1.
 */
#include "kit/core/nodenumber.h"

#include <gtest/gtest.h>

namespace molvan {

namespace {

TEST(NodeNumberTest, TheKitsReadingOfItsFirstArgument) {
  struct {
    const char* arg;
    int node;
  } cases[] = {
      {"1", 1},    {"225", 225}, {"007", 7},  {"0007", 7},  {" 7", 7},   {"+7", 7},  {"$E1", 225},
      {"0", 0},    {"226", 0},   {"300", 0},  {"-1", 0},    {"", 0},     {"x", 0},   {"1a", 0},
      {"7 ", 0},   {"1000", 0},  {"$E2", 0},  {"65537", 1},  // 16 bits, as the kit's check reads it
  };
  for (const auto& c : cases) EXPECT_EQ(NodeNumberFrom(c.arg), c.node) << '"' << c.arg << '"';
}

}  // namespace

}  // namespace molvan
