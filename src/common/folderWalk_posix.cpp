#include "common/folderWalk.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hx::common {

namespace {

// Link targets are followed at most this often before the path counts as a loop.
constexpr int kMaxLinks = 40;

// Folders on the way are only searched: where the system can, without the right to read them.
#ifdef O_PATH
constexpr int kSearchOnly = O_PATH;
#else
constexpr int kSearchOnly = O_RDONLY;
#endif

// A link that the walk does not follow, or a folder it does not pass: what lies beyond is left alone.
class RefusedPath : public ErrorNode {
 public:
  explicit RefusedPath(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

Error refused(std::string text) { return Error(std::make_shared<RefusedPath>(std::move(text))); }

bool ownedByUs(uid_t owner) { return owner == 0 || owner == ::getuid(); }

// Whether others may add, remove or rename entries of the folder (mode bits of `st`).
bool othersMayChange(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder on the way decides where the rest of the path leads: only root or the caller may own
// it, and no one else may change its entries, save in a sticky folder, whose entries only their
// owners may rename (each entry is then judged by its own owner, see ownEntry).
Status mayPass(int dir, const std::string& shown) {
  struct stat st;
  if (::fstat(dir, &st) != 0) return NewFileError("stat", shown, errno);
  uid_t user = ::getuid();
  if (!ownedByUs(st.st_uid)) {
    if (user == 0)
      return refused(Sprintf("not using %s: it is owned by user %d, not root", shown, st.st_uid));
    return refused(
        Sprintf("not using %s: it is owned by user %d, neither root nor user %d", shown, st.st_uid, user));
  }
  if (othersMayChange(st) && (st.st_mode & S_ISVTX) == 0) {
    return refused(
        Sprintf("not using %s: others than its owner may change it (mode %04o)", shown, st.st_mode & 07777));
  }
  return {};
}

// In a sticky folder that others may write, an entry of theirs (made before ours, or in its
// place) may stand for ours; judged on what was opened.
Status ownEntry(int dir, int opened, const std::string& shown) {
  struct stat folder, entry;
  if (::fstat(dir, &folder) != 0 || ::fstat(opened, &entry) != 0) return NewFileError("stat", shown, errno);
  if (othersMayChange(folder) && !ownedByUs(entry.st_uid)) {
    return refused(Sprintf("not using %s: it is owned by user %d in a folder that others may write", shown,
                           entry.st_uid));
  }
  return {};
}

std::deque<std::string> elementsOf(const std::string& path) {
  std::deque<std::string> elems;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string elem = path.substr(start, end - start);
    if (!elem.empty() && elem != ".") elems.push_back(std::move(elem));
    start = end + 1;
  }
  return elems;
}

std::string joined(const std::string& shown, const std::string& elem) {
  return shown.empty() || shown.back() != '/' ? shown + "/" + elem : shown + elem;
}

Result<std::string> readLinkAt(int dir, const std::string& name, const std::string& shown) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return NewFileError("readlink", shown, errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Only a link that root owns, in a folder that no one but root may change, can lead root: anyone
// else who may write the folder can put a link of their own there, or move root's one aside.
Status mayFollow(int dir, const struct stat& link, const std::string& shown) {
  if (link.st_uid != 0) {
    return refused(Sprintf("not following symbolic link %s: it is owned by user %d", shown, link.st_uid));
  }
  struct stat folder;
  if (::fstat(dir, &folder) != 0) return NewFileError("stat", shown, errno);
  if (folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refused(
        Sprintf("not following symbolic link %s: its folder may be changed by others than root", shown));
  }
  return {};
}

Fd openStart(bool absolute) {
  return Fd(::open(absolute ? "/" : ".", kSearchOnly | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

Result<OpenedFolder> OpenFolder(const std::string& path, MakeMissing make, mode_t mode) {
  if (path.empty()) return NewFileError("open", path, ENOENT);
  bool absolute = path[0] == '/';
  std::string shown = absolute ? "/" : ".";
  Fd dir = openStart(absolute);
  if (!dir.valid()) return NewFileError("open", shown, errno);
  std::deque<std::string> todo = elementsOf(path);
  // The folder itself for "/" or ".", opened for changes rather than searching.
  if (todo.empty()) todo.push_back(".");
  int links = 0;
  bool created = false;
  while (!todo.empty()) {
    std::string elem = std::move(todo.front());
    todo.pop_front();
    bool last = todo.empty();
    std::string here = elem == "." ? shown : joined(shown, elem);
    if (elem != ".") HX_RETURN_IF_ERROR(mayPass(dir.get(), shown));
    struct stat st;
    if (::fstatat(dir.get(), elem.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      bool makeIt = err == ENOENT && (make == MakeMissing::All || (make == MakeMissing::Last && last));
      if (!makeIt) return NewFileError("open", here, err);
      if (::mkdirat(dir.get(), elem.c_str(), mode) == 0) {
        created = last;
      } else if (errno != EEXIST) {
        return NewFileError("mkdir", here, errno);
      }
    } else if (S_ISLNK(st.st_mode)) {
      if (last) return refused(Sprintf("%s is a symbolic link", here));
      HX_RETURN_IF_ERROR(mayFollow(dir.get(), st, here));
      if (++links > kMaxLinks) return NewFileError("open", path, ELOOP);
      HX_ASSIGN_OR_RETURN(std::string target, readLinkAt(dir.get(), elem, here));
      std::deque<std::string> via = elementsOf(target);
      todo.insert(todo.begin(), via.begin(), via.end());
      if (!target.empty() && target[0] == '/') {
        dir = openStart(true);
        shown = "/";
        if (!dir.valid()) return NewFileError("open", shown, errno);
      }
      continue;
    }
    // Opened without following: a link put in its place since the look above fails here.
    int flags = last ? O_RDONLY | O_NOCTTY : kSearchOnly;
    Fd next(::openat(dir.get(), elem.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return NewFileError("open", here, errno);
    if (elem != ".") HX_RETURN_IF_ERROR(ownEntry(dir.get(), next.get(), here));
    dir = std::move(next);
    shown = here;
  }
  return OpenedFolder{std::move(dir), created};
}

bool IsMakeFolderError(const Error& err) {
  const auto* file = err.As<FileError>();
  return file != nullptr && file->Op() == "mkdir";
}

bool IsRefusedPath(const Error& err) { return err.As<RefusedPath>() != nullptr; }

Status CheckFolderOwner(const Fd& fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return NewFileError("stat", path, errno);
  uid_t user = ::getuid();
  if (st.st_uid == 0 || st.st_uid == user) return {};
  if (user == 0) return Errorf("%s is owned by user %d, not root", path, st.st_uid);
  return Errorf("%s is owned by user %d, neither root nor user %d", path, st.st_uid, user);
}

FolderChanges SetFolderGroupAndMode(const Fd& fd, const std::string& path, int64_t gid, mode_t mode) {
  if (auto owner = CheckFolderOwner(fd, path); !owner.ok()) return {owner.error(), owner.error()};
  FolderChanges changes;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    Error err = NewFileError("stat", path, errno);
    return {err, err};
  }
  // A change that changes nothing is not asked for: it needs rights that the folder may not give.
  bool groupRight = static_cast<int64_t>(st.st_gid) == gid;
  if (!groupRight && ::fchown(fd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(gid)) != 0) {
    changes.group = NewFileError("chown", path, errno);
  }
  if ((st.st_mode & 07777) != mode && ::fchmod(fd.get(), mode) != 0) {
    changes.mode = NewFileError("chmod", path, errno);
  }
  return changes;
}

}  // namespace hx::common
