#include "support/installation.h"

#include <filesystem>

#include "support/process.h"

namespace fs = std::filesystem;

namespace hx::test {

Installation::Installation() { MakeDirs(dir_ / "bin"); }

std::string Installation::Install(const std::string& name) {
  std::string dst = dir_ / ("bin/" + name);
  fs::copy_file(ExePath(), dst, fs::copy_options::overwrite_existing);
  fs::permissions(dst, fs::perms(0755));
  return dst;
}

void Installation::SetupProperties(const std::map<std::string, std::string>& values) {
  std::string text;
  for (const auto& [k, v] : values) text += k + "=" + v + "\n";
  Write("setup.properties", text);
}

void Installation::Write(const std::string& rel, const std::string& content, mode_t mode) {
  WriteFile(dir_ / rel, content, mode);
}

}  // namespace hx::test
