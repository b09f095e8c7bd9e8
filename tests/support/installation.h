#pragma once

#include <map>
#include <string>

#include "support/tempdir.h"

namespace hx::test {

// A throw-away installation: INSTALL/bin holds copies of the built executable.
// Settings files are written only when a test asks for them.
class Installation {
 public:
  Installation();
  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& rel) const { return dir_ / rel; }

  // Copies the executable to bin/<name> (a real copy: links would change its location).
  std::string Install(const std::string& name);
  // Writes setup.properties from key/value pairs.
  void SetupProperties(const std::map<std::string, std::string>& values);
  void Write(const std::string& rel, const std::string& content, mode_t mode = 0644);

 private:
  TempDir dir_;
};

}  // namespace hx::test
