/*
 * Resolves paths to canonical form, looks up the installation group's id and prepares the run
 * directory. getCanonical makes a path absolute, cleans it, then walks it with lstat element by
 * element, splicing in each link's target so that a missing element reports its own error. getGid
 * uses the reentrant group look-up; CreateRunDir works through descriptors and logs rather than
 * returns its failures.
 */
#include "common/client.h"

#include "common/fileio.h"
#include <cerrno>
#include <charconv>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/client_internal.h"
#include "common/fatalError.h"
#include "common/fd.h"
#include "common/filepath.h"
#include "common/folderWalk.h"
#include "common/logger.h"

namespace hx::common {

namespace {

// Link targets are followed at most this often before the path counts as a loop.
constexpr int kMaxLinks = 255;

Result<std::string> workingDir() {
  std::vector<char> buf(PATH_MAX);
  // getcwd fails with ERANGE on a short buffer; the buffer doubles until the path fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return NewSyscallError("getwd", errno);
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

Result<std::string> readLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return NewFileError("readlink", path, errno);
    // readlink does not report truncation, so a result filling the whole buffer may be cut and is
    // retried with twice the room.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Removes the last element of an absolute path; the root stays.
void dropLast(std::string& dest) {
  size_t r = dest.rfind('/');
  // For "/a/b" the last slash is at 2, leaving "/a"; for "/a" it is at 0, so erasing from 1 leaves
  // "/".
  dest.erase(r == 0 ? 1 : r);
}

// Resolves every link of a clean absolute path, element by element, so that a missing
// element is reported by its own lstat.
Result<std::string> resolveLinks(const std::string& original) {
  std::string path = original;
  std::string dest = "/";
  int links = 0;
  size_t end = 1;
  while (end < path.size()) {
    size_t start = path.find_first_not_of('/', end);
    if (start == std::string::npos) break;
    end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string elem = path.substr(start, end - start);
    if (elem == ".") continue;
    // dest is already resolved, so ".." climbs from a link's target rather than from the link.
    if (elem == "..") {
      dropLast(dest);
      continue;
    }
    if (dest.back() != '/') dest += '/';
    dest += elem;
    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0) return NewFileError("lstat", dest, errno);
    if (!S_ISLNK(st.st_mode)) {
      // A non-folder with elements after it cannot be entered, so it fails with ENOTDIR.
      if (!S_ISDIR(st.st_mode) && end < path.size()) return NewFileError("lstat", dest, ENOTDIR);
      continue;
    }
    // Every followed link counts, so a cycle ends after 255 with ELOOP against the original path.
    if (++links > kMaxLinks) return NewFileError("lstat", original, ELOOP);
    HX_ASSIGN_OR_RETURN(std::string link, readLink(dest));
    // The link text replaces the element and the unread rest follows it: "/a/l/c" with l pointing
    // to "x" gives path "x/c" and dest "/a", scanned from end 0.
    path = link + path.substr(end);
    if (!link.empty() && link[0] == '/') {
      dest = "/";
      end = 1;
    } else {
      dropLast(dest);
      end = 0;
    }
  }
  return CleanPath(dest);
}

void logFailedChanges(const InstalledClient& client, const FolderChanges& changes) {
  if (changes.group) {
    Log(3, "Unable to set run directory '%s' group to '%s': %s", client.RunDir, client.OsGroup,
        changes.group.Text());
  }
  if (changes.mode) {
    Log(3, "Unable to set run directory '%s' permissions to 0775: %s", client.RunDir, changes.mode.Text());
  }
}

}  // namespace

Result<std::string> getCanonical(const std::string& path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    HX_ASSIGN_OR_RETURN(std::string wd, workingDir());
    abs = wd + "/" + abs;
  }
  return resolveLinks(CleanPath(abs));
}


Result<int64_t> parseGid(const std::string& gidText, const std::string& group) {
  std::string digits = gidText;
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  int64_t gid = 0;
  const char* first = digits.data();
  const char* last = first + digits.size();
  // After one '+' is stripped, a '-' is allowed only if none was stripped, so "+-5" fails and "-5"
  // passes.
  bool signOk = !digits.empty() && (digits[0] != '-' || gidText[0] != '+');
  auto [ptr, ec] = std::from_chars(first, last, gid);
  if (!signOk || ec != std::errc() || ptr != last) {
    return Fatalf(ExitInvalidConfig,
                  "Invalid gid '%s' returned for group '%s' specified in setup.properties",
                  gidText, group);
  }
  return gid;
}

Result<int64_t> getGid(const std::string& group) {
  struct group gr;
  struct group* found = nullptr;
  std::vector<char> buf(4096);
  int rc;
  // ERANGE means buf cannot hold the group's entry; it doubles and the look-up repeats.
  while ((rc = ::getgrnam_r(group.c_str(), &gr, buf.data(), buf.size(), &found)) == ERANGE) {
    buf.resize(buf.size() * 2);
  }
  // An error code and a null result for an absent group give the same fatal error.
  if (rc != 0 || found == nullptr) {
    return Fatalf(ExitInvalidConfig, "Unknown group '%s' specified in setup.properties", group);
  }
  return parseGid(std::to_string(gr.gr_gid), group);
}

// Through descriptors only: run.dir may lie where someone else can put a link or a folder of
// their own, whose target root would otherwise give the group and mode.
void InstalledClient::CreateRunDir() const {
  auto folder = OpenFolder(RunDir, MakeMissing::Last, 0775);
  if (folder.ok() && folder->created) Log(3, "Created run directory '%s'", RunDir);
  if (!folder.ok()) {
    Error err = folder.error();
    if (IsMakeFolderError(err)) {
      Log(3, "Unable to create run directory '%s': %s", RunDir, err.Text());
    } else if (IsRefusedPath(err)) {
      // A refused path means neither the group nor the mode was set, so both are logged with that
      // error.
      logFailedChanges(*this, {err, err});
    } else {
      Log(3, "Unable to stat '%s': %s", RunDir, err.Text());
    }
    return;
  }
  // Exactly 0775, whatever the umask left of mkdir's mode.
  logFailedChanges(*this, SetFolderGroupAndMode(folder->fd, RunDir, OsGroupId, 0775));
}

}  // namespace hx::common
