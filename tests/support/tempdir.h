#pragma once

#include <string>
#include <sys/types.h>

namespace hx::test {

// A fresh directory removed with its contents on destruction. Never chdirs.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Writes a file, creating missing parent folders.
void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path, mode_t mode = 0755);
// Puts the executable src at dst as a hard link, or a copy of mode 0755 where no link can be
// made. A test that changes the placed file itself (mode, owner, set-gid bit) copies instead.
void PlaceExecutable(const std::string& src, const std::string& dst);

}  // namespace hx::test
