/*
 * Builds an InstalledClient in a fixed order. The installation directory comes first, from the
 * override or two levels above the resolved executable, and is canonicalised. Next come
 * setup.properties inside it, then the log directory from qxbackup.properties, then the base URL
 * from the override or, when required, from webserver.json, and last the group's id. The first
 * failing step ends the build, and its error is returned unchanged; the two public constructors
 * differ only in which of these they ask for.
 */
#include "common/client.h"

#include <cerrno>
#include <vector>

#include "common/client_internal.h"
#include "common/exepath.h"
#include "common/fileio.h"
#include "common/filepath.h"
#include "common/jsonrecord.h"
#include "common/logger.h"
#include "common/properties.h"

namespace hx::common {

namespace {

// Group used when setup.properties has no "group" key.
const char kDefaultGroup[] = "halcyonix";

// The local web server's address as the installer writes it.
struct webServer {
  std::string Address;
  std::string Protocol;
  int64_t Port = 0;
};

// Binds the three fields of the record; a Port outside 0 to 65535 is refused, and bytes after the
// first JSON value are ignored.
Status decodeWebServer(const std::string& bytes, webServer& ws) {
  json::Binder b("ws");
  b.String("Address", &ws.Address)
      .String("Protocol", &ws.Protocol)
      .Integer("Port", &ws.Port, 0, 65535, "uint16");
  return b.Read(bytes, json::Trailing::Ignore);
}

}  // namespace

std::string parentDir(const std::string& path) {
  // Keeping the slash lets "/usr" give "/" rather than an empty text; "/opt/hx/bin/hx" gives
  // "/opt/hx/bin".
  size_t slash = path.rfind('/');
  return CleanPath(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
}

Result<std::string> installationDirFor(const std::string& exePath, const std::string& suffix) {
  // Resolving links here finds the installation from a link's target; the program's name
  // still comes from the link itself.
  HX_ASSIGN_OR_RETURN(std::string exe, getCanonical(exePath));
  // Two levels up, so "/opt/hx/bin/hx" gives "/opt/hx"; a non-empty suffix is then joined beneath
  // it.
  std::string dir = parentDir(parentDir(exe));
  return suffix.empty() ? dir : JoinPath({dir, suffix});
}

Result<std::string> getDefaultInstallationDir(const std::string& suffix) {
  HX_ASSIGN_OR_RETURN(std::string exe, ExecutablePath());
  Log(3, "Finding installation directory from executable path '%s'", exe);
  return installationDirFor(exe, suffix);
}

Result<std::string> getInstallDir(const std::string& installDirOverride,
                                  const std::string& suffix) {
  if (!installDirOverride.empty()) return getCanonical(installDirOverride);
  HX_ASSIGN_OR_RETURN(std::string dir, getDefaultInstallationDir(suffix));
  // Canonicalised again because the joined suffix has not been through link resolution.
  return getCanonical(dir);
}

Result<setupProperties> loadSetupProperties(const std::string& installDir) {
  HX_ASSIGN_OR_RETURN(Properties props,
                      LoadProperties(JoinPath({installDir, "setup.properties"})));
  setupProperties sp;
  // Only config.dir and group have fallbacks; the other keys take whatever Get gives when absent.
  sp.configDir = props.GetOr("config.dir", installDir);
  sp.dataDir = props.Get("shared.program.data.dir");
  sp.runDir = props.Get("run.dir");
  sp.defaultLogDir = props.Get("default.log.dir");
  sp.osGroup = props.GetOr("group", kDefaultGroup);
  return sp;
}

Result<std::string> getLogDir(const std::string& configDir, const std::string& defaultLogDir) {
  auto props = LoadProperties(JoinPath({configDir, "qxbackup.properties"}));
  if (!props.ok()) {
    // Only a missing file falls back to defaultLogDir; any other load failure, such as a
    // permission error, is returned.
    if (IsErrno(props.error(), ENOENT)) return defaultLogDir;
    return props.error();
  }
  return props->GetOr("log.dir", defaultLogDir);
}

Result<std::string> baseUrlFromWebServerJson(const std::string& bytes) {
  webServer ws;
  HX_RETURN_IF_ERROR(decodeWebServer(bytes, ws));
  return Sprintf("%s://%s:%d/", ws.Protocol, ws.Address, ws.Port);
}

Result<std::string> parseWebServerJson(const std::string& configDir) {
  HX_ASSIGN_OR_RETURN(std::string bytes, ReadRegularFile(JoinPath({configDir, "webserver.json"})));
  return baseUrlFromWebServerJson(bytes);
}

Result<InstalledClient> newInstalledClient(const std::string& urlOverride,
                                           const std::string& installDirOverride,
                                           bool requireWebServerJson, const std::string& suffix) {
  HX_ASSIGN_OR_RETURN(std::string installDir, getInstallDir(installDirOverride, suffix));
  HX_ASSIGN_OR_RETURN(setupProperties sp, loadSetupProperties(installDir));
  HX_ASSIGN_OR_RETURN(std::string logDir, getLogDir(sp.configDir, sp.defaultLogDir));
  std::string baseUrl = urlOverride;
  // An explicit URL skips webserver.json entirely; launchers pass false and keep an empty BaseUrl.
  if (baseUrl.empty() && requireWebServerJson) {
    HX_ASSIGN_OR_RETURN(baseUrl, parseWebServerJson(sp.configDir));
  }
  HX_ASSIGN_OR_RETURN(int64_t gid, getGid(sp.osGroup));

  InstalledClient c;
  c.InstallDir = installDir;
  c.ConfigDir = sp.configDir;
  c.DataDir = sp.dataDir;
  c.RunDir = sp.runDir;
  c.LogDir = logDir;
  c.OsGroup = sp.osGroup;
  c.OsGroupId = gid;
  c.BaseUrl = baseUrl;
  return c;
}

Result<InstalledClient> NewInstalledClient(const std::string& installDirOverride,
                                           const std::string& suffix) {
  return newInstalledClient("", installDirOverride, false, suffix);
}

Result<InstalledClient> NewInstalledAPIClient(const std::string& urlOverride,
                                              const std::string& installDirOverride) {
  return newInstalledClient(urlOverride, installDirOverride, true, "");
}

}  // namespace hx::common
