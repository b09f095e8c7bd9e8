/*
 * Checks group membership through the user database and asks an administrator to add the current
 * user to a group. A membership check looks up the user's name and primary group, lists every
 * group through getgrouplist, and compares the ids as decimal text. TryAddUserToGroup fills an
 * AppleScript template with shell-quoted names and runs it with osascript. On success it shows a
 * confirmation dialog and ends the process.
 */
#include "common/user.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "common/child.h"
#include "common/fatalError.h"
#include "common/filepath.h"
#include "common/signals.h"

namespace hx::common {

namespace {

constexpr const char* requestTemplate =
    "do shell script \"dseditgroup -o edit -a %s -t user %s\" with prompt \"You are not listed as a backup "
    "administrator yet. We need your administrator credentials to add you to the list.\" with administrator "
    "privileges";
constexpr const char* confirmationTemplate =
    "display dialog \"You have been added to the list of backup administrators. Close this window and start the "
    "application to manage your backups.\" buttons {\"OK\"} default button 1 with title \"You are now a backup "
    "administrator\" with icon POSIX file \"%s\"";

struct UserEntry {
  std::string name;
  gid_t primaryGroup;
};

Result<UserEntry> lookupUser(uid_t uid) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  int err;
  // On ERANGE the buffer doubles from 16 KiB. Once it reaches 1 MiB the loop stops, and the ERANGE
  // is returned as a syscall error.
  while ((err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (err != 0) return NewSyscallError("getpwuid_r", err);
  if (found == nullptr) return Errorf("unknown user id %d", uid);
  return UserEntry{pw.pw_name, pw.pw_gid};
}

Result<UserEntry> lookupCurrentUser() { return lookupUser(::getuid()); }

// The platforms differ in the group id type of getgrouplist; deduce it from the declaration.
template <class G, class Base>
bool groupList(int (*lookup)(const char*, Base, G*, int*), const UserEntry& user, std::vector<std::string>& out) {
  std::vector<G> groups(64);
  // getgrouplist returns a negative value when the array is too small. Doubling from 64 twelve
  // times reaches 131072 entries on the last try; after that the user counts as in no group.
  for (int attempt = 0; attempt < 12; ++attempt) {
    int n = static_cast<int>(groups.size());
    if (lookup(user.name.c_str(), static_cast<Base>(user.primaryGroup), groups.data(), &n) >= 0) {
      // Ids are compared as decimal text, so the differing gid types all compare by value. For
      // example, gid 20 becomes "20".
      for (int i = 0; i < n; ++i) out.push_back(std::to_string(groups[i]));
      return true;
    }
    groups.resize(groups.size() * 2);
  }
  return false;
}

bool isPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A name for the administrator shell command inside an AppleScript string: plain names as they
// are, anything else single-quoted for the shell, then escaped for the AppleScript string.
std::string shellWord(const std::string& name) {
  // Names made only of letters, digits, '.', '_' and '-' need no quoting for either the shell or
  // AppleScript.
  if (isPlainName(name)) return name;
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so o'neil becomes
  // 'o'\''neil'.
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string escaped;
  for (char c : quoted) {
    // AppleScript needs its own backslash before every backslash and double quote, so the '\''
    // above reaches the script as '\\''.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The setgid launcher runs osascript from the caller's PATH, so the child gets only the real group.
ChildOptions osascript(const std::string& script, bool capture) {
  return ChildOptions{"osascript", {"osascript", "-e", script}, capture, true};
}

}  // namespace

bool IsInGroup(int64_t gid) { return IsUserInGroup(::getuid(), gid); }

bool IsUserInGroup(uid_t uid, int64_t gid) {
  std::string wanted = std::to_string(gid);
  auto user = lookupUser(uid);
  if (!user.ok()) return false;
  std::vector<std::string> ids;
  if (!groupList(::getgrouplist, *user, ids)) return false;
  for (const auto& id : ids) {
    if (id == wanted) return true;
  }
  return false;
}

Error TryAddUserToGroup(const std::string& groupName, const std::string& installDir) {
  auto user = lookupCurrentUser();
  if (!user.ok()) return Wrap(user.error(), "Unable to get current user");
  std::string request = Sprintf(requestTemplate, shellWord(user->name), shellWord(groupName));
  auto run = RunChild(osascript(request, true));
  if (!run.ok()) return Wrap(run.error(), "Unable to add user to group: ''");
  if (!run->Success()) {
    // The error reads as the child's exit status or signal, with the captured output quoted.
    return Wrap(NewError(WaitStatusText(run->waitStatus)), Sprintf("Unable to add user to group: '%s'", run->output));
  }
  std::string icon = JoinPath({installDir, "icon.icns"});
  (void)RunChild(osascript(Sprintf(confirmationTemplate, icon), false));
  Exit(ExitOk);
}

}  // namespace hx::common
