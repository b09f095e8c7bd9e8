#include "common/dirnames.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace hx::common {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

Result<Fd> OpenForReading(const std::string& path, int extraFlags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NewFileError("open", path, errno);
  return Fd(fd);
}

Result<Fd> OpenFolder(const std::string& path) { return OpenForReading(path, O_NONBLOCK | O_NOCTTY); }

Result<std::vector<std::string>> ReadDirNames(const Fd& dir, const std::string& path) {
  // The stream takes its own descriptor so that the caller's handle outlives it.
  int own = ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0);
  if (own < 0) return NewFileError("readdirent", path, errno);
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(own));
  if (!stream) {
    int err = errno;
    ::close(own);
    return NewFileError("readdirent", path, err);
  }
  ::rewinddir(stream.get());
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* ent = ::readdir(stream.get());
    if (ent == nullptr) break;
    std::string name = ent->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // readdir reports a failure only through errno, with the same null as the end.
  if (int err = errno; err != 0) return NewFileError("readdirent", path, err);
  return names;
}

}  // namespace hx::common
