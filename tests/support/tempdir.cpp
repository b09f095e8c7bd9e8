#include "support/tempdir.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace hx::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "hxtest.XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Other users (setpriv tests) must be able to reach what we put here.
  chmod(tmpl.c_str(), 0755);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void MakeDirs(const std::string& path, mode_t mode) {
  fs::create_directories(path);
  chmod(path.c_str(), mode);
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
  }
  chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void PlaceExecutable(const std::string& src, const std::string& dst) {
  // A hard link is the file as built, and runs from the path it was started by, so a program
  // that finds its installation from its own path finds the link's. Nothing is ever changed
  // through it; a copy only where no link can be made (another file system).
  std::error_code ec;
  fs::remove(dst);
  fs::create_hard_link(src, dst, ec);
  if (ec) {
    fs::copy_file(src, dst);
    fs::permissions(dst, fs::perms(0755));
  }
}

}  // namespace hx::test
