#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// Which missing folders OpenFolder makes.
enum class MakeMissing { None, Last, All };

struct OpenedFolder {
  Fd fd;
  bool created = false;  // the last element was made by this call
};

// Opens a folder through descriptors, one element at a time from "/" (from the current folder
// for a relative path), so that root is never led by a link or folder that someone else placed:
// every folder on the way must be owned by root or the real user and be writable by no one else
// unless sticky (an entry of a sticky folder that others may write must then be owned by root or
// the real user, the last one included); a symbolic link on the way is followed only when root
// owns it and its folder may be changed by root alone; the last element is never followed. Missing folders
// are made with `mode` under the umask, as `make` says; a failure to make one is a "mkdir" file error.
Result<OpenedFolder> OpenFolder(const std::string& path, MakeMissing make, mode_t mode);

// True for the error of a folder that OpenFolder could not make.
bool IsMakeFolderError(const Error& err);
// True for the error of a link that OpenFolder did not follow (the last element is never
// followed) or a folder it would not pass or use: the folder named is to be left alone.
bool IsRefusedPath(const Error& err);

// Whether root may change the folder open at `fd` on request of this process: only when root
// or the real user owns it. Any other owner may have put it there to have its mode changed.
Status CheckFolderOwner(const Fd& fd, const std::string& path);

// The two changes of SetFolderGroupAndMode; an empty error where a change was made or needed none.
struct FolderChanges {
  Error group;
  Error mode;
};

// Gives the folder open at `fd` (`path` in errors) the group `gid` and exactly `mode`, through the
// descriptor; a folder that fails CheckFolderOwner is left alone, both changes failing with its
// reason.
FolderChanges SetFolderGroupAndMode(const Fd& fd, const std::string& path, int64_t gid, mode_t mode);

}  // namespace hx::common
