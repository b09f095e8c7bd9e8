#include "cli/hostName.h"

#include <limits.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hx::cli {
namespace {

#if defined(__linux__)
// Child exit codes: 0 as expected, 1 wrong name, 77 no private host name to be had.
int hostNameInOwnNamespace(const std::string& set) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(set.data(), set.size()) != 0) ::_exit(77);
    ::_exit(HostName() == set ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HostNameTest, LongestNameIsRead) {
  for (size_t len : {size_t{1}, size_t{HOST_NAME_MAX - 1}, size_t{HOST_NAME_MAX}}) {
    int rc = hostNameInOwnNamespace(std::string(len, 'h'));
    if (rc == 77) GTEST_SKIP() << "cannot set a host name here";
    EXPECT_EQ(rc, 0) << len << " bytes";
  }
}
#endif

}  // namespace
}  // namespace hx::cli
