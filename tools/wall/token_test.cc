// The token file: made once for its owner only, read back the same, and
// refused when anyone else could read it or it is not what it should be.
#include "tools/wall/token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/testing.h"

namespace {

// Runs the token functions on real files in a scratch directory. The first test makes a token and
// loads it again, the second gives LoadOrMakeToken files it must refuse, and the third calls the
// comparison and format checks directly. Refusals by mode and content are also told apart by their
// error text.
TEST(TokenTest, MadeOnceForItsOwnerAndReadBack) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("MOLWALL.KEY");
  std::string first, second, error;
  ASSERT_TRUE(wall::LoadOrMakeToken(path, first, error)) << error;
  EXPECT_TRUE(wall::WellFormedToken(first));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(wall::LoadOrMakeToken(path, second, error)) << error;
  EXPECT_EQ(first, second);
  // Another file, another token.
  std::string other;
  ASSERT_TRUE(wall::LoadOrMakeToken(dir.file("OTHER.KEY"), other, error)) << error;
  EXPECT_NE(other, first);
}

TEST(TokenTest, RefusedWhenOthersMayReadItOrItIsNoToken) {
  testing_support::ScratchDir dir;
  std::string token, error;
  const std::string path = dir.file("MOLWALL.KEY");
  ASSERT_TRUE(wall::LoadOrMakeToken(path, token, error));
  // 0644 leaves read bits for group and others (0044), enough to refuse a token that was just
  // made.
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(wall::LoadOrMakeToken(path, token, error));
  EXPECT_NE(error.find("read by others"), std::string::npos) << error;

  const std::string junk = dir.file("JUNK.KEY");
  std::ofstream(junk) << "not a token\n";
  // With mode 0600 the file passes the permission check, so its content is what gets it refused.
  chmod(junk.c_str(), 0600);
  EXPECT_FALSE(wall::LoadOrMakeToken(junk, token, error));
  EXPECT_NE(error.find("no token"), std::string::npos) << error;

  const std::string link = dir.file("LINK.KEY");
  // The link's target does not exist: following it would look like a missing file and lead to
  // making one there.
  ASSERT_EQ(symlink(dir.file("ELSEWHERE").c_str(), link.c_str()), 0);
  EXPECT_FALSE(wall::LoadOrMakeToken(link, token, error));
  EXPECT_FALSE(dir.exists("ELSEWHERE")) << "made a file through a symbolic link";

  // A directory can be opened for reading, so it is the regular file check that refuses it.
  EXPECT_FALSE(wall::LoadOrMakeToken(dir.path(), token, error));  // a directory
}

TEST(TokenTest, Comparison) {
  const std::string t(wall::kTokenLength, 'A');
  EXPECT_TRUE(wall::SameToken(t, t));
  EXPECT_FALSE(wall::SameToken(t.substr(1), t));
  EXPECT_FALSE(wall::SameToken("", t));
  // Differs only in the last character, which a comparison ending early would miss.
  std::string last = t;
  last.back() = 'B';
  EXPECT_FALSE(wall::SameToken(last, t));
  EXPECT_FALSE(wall::WellFormedToken(t + "="));
  // The length is right at 43, so only the slash, absent from the alphabet, fails it.
  EXPECT_FALSE(wall::WellFormedToken(std::string(wall::kTokenLength - 1, 'A') + "/"));
}

}  // namespace
