/*
 * Tests IsInGroup and TryAddUserToGroup, which asks for administrator rights to add the current
 * user to a group through osascript and then shows a confirmation. GroupRequest puts a
 * shell-script osascript first on PATH; it appends its effective group id and first two arguments
 * to a calls file, then behaves as the test says. Run calls TryAddUserToGroup in a forked child
 * with stdout and stderr sent to files. A successful call ends the child itself with status 0;
 * otherwise the child writes the error text to a file and exits 1. The parent compares the
 * recorded calls with the exact scripts built by request and confirmation.
 */
#include "common/user.h"

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/tempdir.h"

namespace hx::common {
namespace {

using hx::test::ReadFile;
using hx::test::TempDir;
using hx::test::WriteFile;

const std::string kPrompt =
    "\" with prompt \"You are not listed as a backup administrator yet. We need your administrator credentials to "
    "add you to the list.\" with administrator privileges";

// User and group are inserted verbatim, so callers pass them already quoted. kPrompt starts by
// closing the shell command's string.
std::string request(const std::string& user, const std::string& group) {
  return "do shell script \"dseditgroup -o edit -a " + user + " -t user " + group + kPrompt;
}

std::string confirmation(const std::string& icon) {
  return "display dialog \"You have been added to the list of backup administrators. Close this window and start "
         "the application to manage your backups.\" buttons {\"OK\"} default button 1 with title \"You are now a "
         "backup administrator\" with icon POSIX file \"" +
         icon + "\"";
}

struct AddRun {
  int exitCode = -1;
  std::string out, err, errorText, calls;
};

// Runs the request in a child process (success ends the process) with a stand-in
// osascript on PATH that records its effective group and arguments and then behaves as told.
class GroupRequest {
 public:
  explicit GroupRequest(const std::string& behaviour) {
    // "-p": the shell would otherwise drop an effective group by itself and hide a leak.
    WriteFile(tmp_ / "path/osascript",
              "#!/bin/sh -p\nprintf '%s|%s|%s\\n' \"$(/usr/bin/id -g)\" \"$1\" \"$2\" >> " + (tmp_ / "calls") + "\n" + behaviour,
              0755);
    // The file is writable by all so that a child that has switched users can still append.
    WriteFile(tmp_ / "calls", "", 0666);
  }
  const TempDir& tmp() const { return tmp_; }

  // A non-empty path replaces the fake's directory on PATH. prepare runs in the child after the
  // redirections and before the call, so it can change the child's ids.
  AddRun Run(const std::string& group, const std::string& installDir, const std::function<void()>& prepare = [] {},
             const std::string& path = "") {
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open((tmp_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open((tmp_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int text = ::open((tmp_ / "text").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::setenv("PATH", (path.empty() ? tmp_ / "path" : path).c_str(), 1);
      prepare();
      std::string got = TryAddUserToGroup(group, installDir).Text();
      (void)!::write(text, got.data(), got.size());
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    AddRun r;
    // -1 marks a child killed by a signal.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(tmp_ / "out");
    r.err = ReadFile(tmp_ / "err");
    r.errorText = ReadFile(tmp_ / "text");
    r.calls = ReadFile(tmp_ / "calls");
    return r;
  }

 private:
  TempDir tmp_;
};

// The request must name the user of the real uid.
std::string currentUser() { return ::getpwuid(::getuid())->pw_name; }

TEST(GroupTest, IsInGroupByTheUserDatabase) {
  // The primary group counts even when the database lists no members for it.
  EXPECT_TRUE(IsInGroup(::getpwuid(::getuid())->pw_gid));
  // Ids that are neither the primary group nor in the user database are not member groups.
  EXPECT_FALSE(IsInGroup(-1));
  EXPECT_FALSE(IsInGroup(987654));
  if (::geteuid() != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child drops its supplementary groups and sets every gid and uid to 65534. It exits 99 if
    // any step fails and 0 only when it is in group 65534 and not in group 0.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(99);
    }
    ::_exit(IsInGroup(65534) && !IsInGroup(0) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST(GroupTest, SuccessRunsBothDialogsAndExitsZero) {
  GroupRequest req("echo noise; echo more noise >&2; exit 0\n");
  gid_t realGid = ::getgid();
  // As the set-group-id launcher: the dialogs must not inherit the effective group.
  auto setgid = [] {
    if (::geteuid() == 0) (void)!::setegid(::getgrnam("staff")->gr_gid);
  };
  // The install dir is cleaned before the icon path is built: "/opt/hx/./x/../" yields
  // "/opt/hx/icon.icns".
  AddRun r = req.Run("staff", "/opt/hx/./x/../", setgid);
  EXPECT_EQ(r.exitCode, 0) << r.errorText;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Both calls record the real gid, showing that the effective group was reset before each dialog
  // ran.
  std::string g = std::to_string(realGid);
  EXPECT_EQ(r.calls, g + "|-e|" + request(currentUser(), "staff") + "\n" + g + "|-e|" +
                         confirmation("/opt/hx/icon.icns") + "\n");
}

// The script's stdout and stderr, in that order, are quoted in the error instead of reaching the
// child's own streams, followed by the exit status or signal.
TEST(GroupTest, FailuresOfTheRequest) {
  struct {
    const char* name;
    const char* behaviour;
    std::string want;
  } cases[] = {
      {"exit status", "echo first line; echo second line >&2; exit 1\n",
       "Unable to add user to group: 'first line\nsecond line\n': exit status 1"},
      {"signal", "kill -TERM $$\n", "Unable to add user to group: '': signal: terminated"},
  };
  for (const auto& c : cases) {
    GroupRequest req(c.behaviour);
    AddRun r = req.Run("staff", "/opt/hx");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.errorText, c.want) << c.name;
    EXPECT_EQ(r.out + r.err, "") << c.name;
    // No confirmation after a failed request.
    EXPECT_EQ(r.calls, std::to_string(::getgid()) + "|-e|" + request(currentUser(), "staff") + "\n") << c.name;
  }
  GroupRequest req("exit 0\n");
  // A PATH directory without osascript fails before any call is recorded.
  AddRun r = req.Run("staff", "/opt/hx", [] {}, req.tmp() / "empty");
  EXPECT_EQ(r.errorText, "Unable to add user to group: '': exec: \"osascript\": executable file not found in $PATH");
  EXPECT_EQ(r.calls, "");
  // Found on PATH but refused by the kernel: also a failure to start, not an exit status.
  WriteFile(req.tmp() / "bad/osascript", "no interpreter line\n", 0755);
  r = req.Run("staff", "/opt/hx", [] {}, req.tmp() / "bad");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errorText, "Unable to add user to group: '': fork/exec " + req.tmp() / "bad/osascript" +
                             ": exec format error");
}

// The group is single-quoted for the shell, with ' becoming '\'' there, and then backslashes and
// double quotes are escaped for the script string. So "we'ird \"g\" $(x)\\" reaches the script as
// 'we'\\''ird \"g\" $(x)\\'.
TEST(GroupTest, UnusualNamesAreQuotedForShellAndScript) {
  GroupRequest req("exit 1\n");
  AddRun r = req.Run("we'ird \"g\" $(x)\\", "/opt/hx");
  EXPECT_NE(r.calls.find(request(currentUser(), "'we'\\\\''ird \\\"g\\\" $(x)\\\\'")), std::string::npos)
      << r.calls;
}

TEST(GroupTest, UserWithoutDatabaseEntry) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  GroupRequest req("exit 0\n");
  ::chmod(req.tmp().path().c_str(), 0777);
  // Exits 99 unless the group check passes before the switch and fails after it, which means uid
  // 4242 has no user database entry.
  AddRun r = req.Run("staff", "/opt/hx", [] {
    if (!IsInGroup(::getgid()) || ::setresuid(4242, 4242, 4242) != 0 || IsInGroup(::getgid())) ::_exit(99);
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errorText, "Unable to get current user: unknown user id 4242");
  EXPECT_EQ(r.calls, "");
}

}  // namespace
}  // namespace hx::common
