#pragma once

// The steps of building an InstalledClient, open to the tests.

#include <cstdint>
#include <string>

#include "common/client.h"
#include "common/error.h"

namespace hx::common {

// The keys of setup.properties, as written (nothing checked, made absolute or canonical).
struct setupProperties {
  std::string configDir;
  std::string dataDir;
  std::string runDir;
  std::string defaultLogDir;
  std::string osGroup;
};

// Every error of a step comes back unchanged; the group look-up's are fatal errors (exit 1).
Result<InstalledClient> newInstalledClient(const std::string& urlOverride,
                                           const std::string& installDirOverride,
                                           bool requireWebServerJson, const std::string& suffix);

// A non-empty override canonicalised (no suffix); else the default, canonicalised again.
Result<std::string> getInstallDir(const std::string& installDirOverride,
                                  const std::string& suffix);
// From the running executable's path as exec'd.
Result<std::string> getDefaultInstallationDir(const std::string& suffix);
// The default for an executable at exePath: canonicalised, two levels up, plus the suffix.
Result<std::string> installationDirFor(const std::string& exePath, const std::string& suffix);

// Absolute against the working directory, every symbolic link resolved, clean. A missing
// element fails with the file error of its lstat.
Result<std::string> getCanonical(const std::string& path);

Result<setupProperties> loadSetupProperties(const std::string& installDir);
// "log.dir" of qxbackup.properties in configDir; defaultLogDir when the file or a folder on
// its path does not exist or the key is absent.
Result<std::string> getLogDir(const std::string& configDir, const std::string& defaultLogDir);

// The base URL named by webserver.json in configDir.
Result<std::string> parseWebServerJson(const std::string& configDir);
// The base URL from the bytes of webserver.json; only its first JSON value counts.
Result<std::string> baseUrlFromWebServerJson(const std::string& bytes);

// The id of the group; unknown groups and unusable ids are fatal errors (exit 1).
Result<int64_t> getGid(const std::string& group);
// The group's id text read as a decimal integer.
Result<int64_t> parseGid(const std::string& gidText, const std::string& group);

// The path without its last element, cleaned; "." when there is no folder part.
std::string parentDir(const std::string& path);

}  // namespace hx::common
