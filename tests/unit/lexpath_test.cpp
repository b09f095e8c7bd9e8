/*
 * Checks that LexicalClean and LexicalDir work on the string alone: "." and repeated slashes fold
 * away, ".." at the root drops, leading ".." stays, and an empty path gives ".".
 */
#include "common/lexpath.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(LexPathTest, CleanAndDir) {
  struct {
    const char* in;
    const char* clean;
    const char* dir;
  } cases[] = {
      {"/i/./x/../icon.icns", "/i/icon.icns", "/i"},
      {"/a//b/run/p.pid", "/a/b/run/p.pid", "/a/b/run"},
      {"p.pid", "p.pid", "."},
      {"", ".", "."},
      {"/p.pid", "/p.pid", "/"},
      {"/../x", "/x", "/"},
      {"../a/../../b", "../../b", "../.."},
      {"run/", "run", "run"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LexicalClean(c.in), c.clean) << c.in;
    // A trailing slash is dropped before the parent is taken, so "run/" gives "run".
    EXPECT_EQ(LexicalDir(c.in), c.dir) << c.in;
  }
}

}  // namespace
}  // namespace hx::common
