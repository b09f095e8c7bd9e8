/*
 * Checks the lexical path helpers CleanPath, JoinPath and RelPath, which work on strings alone; no
 * case touches the filesystem.
 */
#include "common/filepath.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

// CleanPath collapses repeated slashes and drops "." parts and a trailing slash. It resolves ".."
// against the previous part, stops ".." at the root of an absolute path, keeps leading ".." on a
// relative one, and turns an empty path into ".".
TEST(FilePathTest, CleanAndJoin) {
  struct {
    std::string in, want;
  } cases[] = {
      {"", "."},         {"/", "/"},           {"a//b/./c/", "a/b/c"}, {"/a/../../b", "/b"},
      {"a/../..", ".."}, {"../a/./../b", "../b"}, {"./", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  // JoinPath skips empty elements and cleans the result, but joining only empty elements gives ""
  // rather than ".".
  EXPECT_EQ(JoinPath({"/opt/x/", "", "bin", "java"}), "/opt/x/bin/java");
  EXPECT_EQ(JoinPath({"jre", "bin", "java"}), "jre/bin/java");
  EXPECT_EQ(JoinPath({"/R/", "brand/images/splash.gif"}), "/R/brand/images/splash.gif");
  EXPECT_EQ(JoinPath({"", ""}), "");
}

// Both paths are cleaned first, then steps go up from the base past the shared prefix. For
// example, base /i/sub and target /i/lib/a.jar share /i, so the result is one ".." and then
// lib/a.jar.
TEST(FilePathTest, Rel) {
  struct {
    std::string base, target, want;
  } cases[] = {
      {"/i", "/i/lib/a.jar", "lib/a.jar"},
      {"/i/", "/i/./lib//a.jar", "lib/a.jar"},
      {"/i/sub", "/i/lib/a.jar", "../lib/a.jar"},
      {"/", "/i/lib", "i/lib"},
      {"/i", "/i", "."},
      {"a", "../b", "../../b"},
  };
  for (const auto& c : cases) {
    auto got = RelPath(c.base, c.target);
    ASSERT_TRUE(got.ok()) << c.base << " " << c.target;
    EXPECT_EQ(*got, c.want) << c.base << " " << c.target;
  }
  // Mixing an absolute and a relative path fails either way round, and so does a base that begins
  // with "..".
  EXPECT_EQ(RelPath("/i", "lib/a.jar").error().Text(), "Rel: can't make lib/a.jar relative to /i");
  EXPECT_FALSE(RelPath("i", "/i").ok());
  EXPECT_FALSE(RelPath("../x", "a").ok());
}

}  // namespace
}  // namespace hx::common
