// The wall's tokens: fresh each time, of our alphabet, and compared whole.
#include "tools/wall/token.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TokenTest, EachOneIsNewAndWellFormed) {
  std::set<std::string> made;
  for (int i = 0; i < 100; ++i) {
    std::string t;
    ASSERT_TRUE(wall::MakeToken(t));
    EXPECT_TRUE(wall::WellFormedToken(t)) << t;
    // The set drops duplicates, so a repeated token would leave fewer than 100.
    made.insert(t);
  }
  EXPECT_EQ(made.size(), 100u);
}

TEST(TokenTest, Comparison) {
  const std::string t(wall::kTokenLength, 'A');
  EXPECT_TRUE(wall::SameToken(t, t));
  EXPECT_FALSE(wall::SameToken(t.substr(1), t));
  EXPECT_FALSE(wall::SameToken("", t));
  // Differs only in the last character, so a comparison that stopped short would miss it.
  std::string last = t;
  last.back() = 'B';
  EXPECT_FALSE(wall::SameToken(last, t));
  // This one fails on its length of 44; the next has the right length and fails on '/' alone.
  EXPECT_FALSE(wall::WellFormedToken(t + "="));
  EXPECT_FALSE(wall::WellFormedToken(std::string(wall::kTokenLength - 1, 'A') + "/"));
}

}  // namespace
