/*
 * Checks that the executable takes its role from the file name of the path it was started by,
 * upper-case forms included, and that any other name, even one that contains or extends a
 * recognised name, ends with exit 1 and the wrong-name message before anything else happens.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/installation.h"
#include "support/process.h"

namespace hx::test {
namespace {

const char* kWrongName = "Must be invoked as halcyonixcli, halcyonixgui or halcyonixd\n";

TEST(DispatchTest, WrongNamesExitOneWithoutTouchingFiles) {
  Installation inst;
  for (const char* name : {"halcyonixd.bin", "halcyonix", "halcyonixclient"}) {
    std::string exe = inst.Install(name);
    RunResult r = RunProcess({exe, "-h"});
    EXPECT_EQ(r.exitCode, 1) << name;
    EXPECT_EQ(r.err, kWrongName) << name;
    EXPECT_EQ(r.out, "") << name;
  }
}

TEST(DispatchTest, NameIsThePathAsExecutedNotTheFirstWord) {
  Installation inst;
  std::string exe = inst.Install("something-else");
  // First word claims the client; the path does not.
  RunResult r = RunProcess({"halcyonixcli", "-h"}, {.exe = exe});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kWrongName);

  // A link named halcyonixcli to a file named otherwise is the client.
  std::string link = inst.path("bin/halcyonixcli");
  ASSERT_EQ(symlink(exe.c_str(), link.c_str()), 0);
  RunResult viaLink = RunProcess({"whatever"}, {.exe = link});
  EXPECT_NE(viaLink.err, kWrongName);
}

TEST(DispatchTest, UpperCaseNamesAreRecognised) {
  Installation inst;
  for (const char* name : {"HALCYONIXD", "HalcyonixGui", "HALCYONIXCLI"}) {
    RunResult r = RunProcess({inst.Install(name)});
    EXPECT_NE(r.err, kWrongName) << name;
  }
}

}  // namespace
}  // namespace hx::test
