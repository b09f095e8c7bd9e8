/*
 * Checks how the installed client finds its installation, settings folder, log folder and service
 * URL from the executable's own path. The test binary doubles as the program under test: a static
 * Probe, built before any test runs, sees HX_INSTALL_PROBE, asks the common client code for an
 * installation, prints its fields or error on standard error and exits. Each test copies the
 * binary into a layout under a resolved temporary root, starts it with the probe variables set and
 * compares the printed lines.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/client.h"
#include "common/logger.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// Started with HX_INSTALL_PROBE set, this binary reports on standard error what it
// finds about the installation it sits in, and ends before any test runs. The installation
// is found from the executable's own path, which only the binary placed in a chosen folder can show.
struct Probe {
  Probe() {
    const char* mode = std::getenv("HX_INSTALL_PROBE");
    if (mode == nullptr) return;
    const char* suffix = std::getenv("HX_INSTALL_SUFFIX");
    // Level 3 so the search's own diagnostics are printed; they go to standard output, apart from
    // the report on standard error, where one test looks for the '[3] Finding installation
    // directory' line.
    common::InitLogger(3);
    // "api" asks for the API client, which also fills the log folder and URL; any other mode gets
    // the plain client with the suffix, empty when unset.
    auto c = std::string(mode) == "api" ? common::NewInstalledAPIClient("", "")
                                        : common::NewInstalledClient("", suffix ? suffix : "");
    if (c.ok()) {
      std::fprintf(stderr, "install=%s\nconfig=%s\nlog=%s\nurl=%s\n", c->InstallDir.c_str(),
                   c->ConfigDir.c_str(), c->LogDir.c_str(), c->BaseUrl.c_str());
    } else {
      std::fprintf(stderr, "error=%s\n", c.error().Text().c_str());
    }
    std::fflush(nullptr);
    // _Exit skips static destructors and the test runner, ending the run before any test; because
    // it does not flush stdio, the fflush before it is needed.
    std::_Exit(0);
  }
};
const Probe probe;

std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  EXPECT_NE(::realpath(p.c_str(), buf), nullptr) << p;
  return buf;
}

class InstallationProbe : public testing::Test {
 protected:
  // Resolved so expected paths match those the program reports even when the temporary folder's
  // path contains a link.
  void SetUp() override { root_ = realPath(tmp_.path()); }
  // This test binary at root/rel.
  std::string place(const std::string& rel) {
    std::string dst = root_ + "/" + rel;
    MakeDirs(fs::path(dst).parent_path());
    // Copies the running test binary itself, so the placed program carries the Probe.
    PlaceExecutable(fs::read_symlink("/proc/self/exe"), dst);
    return dst;
  }
  RunResult probe(const std::string& exe, const std::string& mode, const std::string& suffix,
                  const std::string& cwd = "") {
    return RunProcess({exe},
                      {.setEnv = {{"HX_INSTALL_PROBE", mode}, {"HX_INSTALL_SUFFIX", suffix}},
                       .cwd = cwd});
  }
  TempDir tmp_;
  std::string root_;
};

TEST_F(InstallationProbe, LinkInAnotherFolderFindsTheInstallationOfItsTarget) {
  std::string exe = place("inst/bin/halcyonix");
  WriteFile(root_ + "/inst/setup.properties", "group=staff\n");
  MakeDirs(root_ + "/elsewhere/bin");
  fs::create_symlink(exe, root_ + "/elsewhere/bin/halcyonixcli");

  RunResult r = probe(root_ + "/elsewhere/bin/halcyonixcli", "launcher", "");
  // With no config.dir in setup.properties, the settings folder is the installation; the launcher
  // mode leaves log and URL empty.
  EXPECT_EQ(r.err, "install=" + root_ + "/inst\nconfig=" + root_ + "/inst\nlog=\nurl=\n");
  EXPECT_NE(r.out.find("[3] Finding installation directory from executable path '" + root_ +
                       "/elsewhere/bin/halcyonixcli'"),
            std::string::npos)
      << r.out;
}

TEST_F(InstallationProbe, BundleNeedsItsResourcesFolder) {
  std::string withRes = place("With.app/Contents/MacOS/halcyonixgui");
  WriteFile(root_ + "/With.app/Contents/Resources/setup.properties", "group=staff\n");
  RunResult r = probe(withRes, "launcher", "Resources");
  std::string res = root_ + "/With.app/Contents/Resources";
  EXPECT_EQ(r.err, "install=" + res + "\nconfig=" + res + "\nlog=\nurl=\n");

  std::string without = place("Without.app/Contents/MacOS/halcyonixgui");
  r = probe(without, "launcher", "Resources");
  // Without the Resources folder the search fails at its lstat instead of falling back to another
  // folder.
  EXPECT_EQ(r.err, "error=lstat " + root_ +
                       "/Without.app/Contents/Resources: no such file or directory\n");
}

TEST_F(InstallationProbe, EmptyConfigDirReadsFromTheWorkingDirectory) {
  place("inst/bin/halcyonixcli");
  WriteFile(root_ + "/inst/setup.properties", "group=staff\nconfig.dir=\ndefault.log.dir=d\n");
  WriteFile(root_ + "/work/qxbackup.properties", "log.dir=from-work\n");
  WriteFile(root_ + "/work/webserver.json", R"({"protocol":"http","address":"h","port":9})");

  // Started by a relative path: found against the working directory at start.
  RunResult r = probe("../inst/bin/halcyonixcli", "api", "", root_ + "/work");
  EXPECT_EQ(r.err, "install=" + root_ + "/inst\nconfig=\nlog=from-work\nurl=http://h:9/\n");
}

}  // namespace
}  // namespace hx::test
