#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cliInstallation.h"

namespace hx::test {
namespace {

using nlohmann::json;

const char* const kFsr = "/api/v1/fsr";
const char* const kRemote = "/api/v1/remote";

// Bodies of the requests with this method, in order.
std::vector<json> bodiesOf(const FakeService& svc, const std::string& method, const std::string& target) {
  std::vector<json> bodies;
  for (const auto& r : svc.Requests()) {
    if (r.method == method && r.target == target) bodies.push_back(json::parse(r.body));
  }
  return bodies;
}

std::string fsrReply(bool enabled) {
  return json{{"userModel", {{"enabled", enabled}}}}.dump();
}

// The current setting offered as default, the answer from the map or typed, always sent back.
TEST(FullSystemBackupTest, AnswerSentAndConfirmed) {
  struct Case {
    bool current;
    std::string responses, stdinData;
    std::string questions;  // standard output before the confirmation
    bool sent;
  } cases[] = {
      {true, "{}", "\n", "Enable full system backup [Y/n]: ", true},
      {false, "{}", "\n", "Enable full system backup [y/N]: ", false},
      {false, "{}", "maybe\nY\n", "Enable full system backup [y/N]: Enable full system backup [y/N]: ", true},
      {true, "{}", "n\n", "Enable full system backup [Y/n]: ", false},
      {false, R"({"full_system_backup": "yes"})", "", "", true},
      {true, R"({"FULL_SYSTEM_BACKUP": false})", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.responses + " " + c.stdinData);
    FakeService svc;
    svc.On("GET", kFsr, {JsonReply(fsrReply(c.current))});
    svc.On("POST", kFsr, {JsonReply("")});
    CliInstallation cli(svc);
    RunResult r = cli.Run({"full_system_backup", "-r", cli.ResponseFile("r.json", c.responses), "ignored"},
                          {.stdinData = c.stdinData});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.questions + (c.sent ? "Full System Backup enabled\n" : "Full System Backup disabled\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bodiesOf(svc, "POST", kFsr), std::vector<json>{json::parse(fsrReply(c.sent))});
  }
}

TEST(FullSystemBackupTest, Failures) {
  struct Case {
    std::string name, responses;
    bool stopService, failWrite;
    int exitCode;
    std::string message;
  } cases[] = {
      {"service not running", "{}", true, false, 5, "Service not running\n"},
      {"write refused", R"({"full_system_backup": "y"})", false, true, 2,
       "Error submitting setting full system backup configuration (500 Internal Server Error)\n"},
      {"not a yes/no word", R"({"full_system_backup": "enable"})", false, false, 2,
       "Response field 'full_system_backup' failed validation: Invalid boolean value 'enable'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.On("GET", kFsr, {JsonReply(fsrReply(false))});
    svc.On("POST", kFsr, {c.failWrite ? HttpReply("500 Internal Server Error") : JsonReply("")});
    CliInstallation cli(svc);
    if (c.stopService) svc.Stop();
    RunResult r = cli.Run({"full_system_backup", "-r", cli.ResponseFile("r.json", c.responses)});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(bodiesOf(svc, "POST", kFsr).size(), c.failWrite ? 1u : 0u);
  }
}

std::string tunnelReply(bool enabled, const std::string& accessType) {
  return json{{"remoteManagementEnabled", enabled}, {"accessType", accessType}, {"password", "old-secret"}}.dump();
}

// Only the questions the earlier answers make relevant; the held password is never reused.
TEST(RemoteTunnelTest, DecisionFlow) {
  struct Case {
    std::string name;
    std::string current;  // the service's reply
    std::string responses, stdinData;
    std::string out;
    std::string sent;
  } cases[] = {
      {"disabled from the map, other answers ignored", tunnelReply(true, "CUSTOM"),
       R"({"remote_tunnel_enabled": "false", "remote_tunnel_access_type": "password",
           "remote_tunnel_password": "new-secret"})",
       "", "Remote tunnel disabled\n", R"({"remoteManagementEnabled":false,"accessType":"STORAGE_PLATFORM"})"},
      {"disabled typed", tunnelReply(true, "STORAGE_PLATFORM"), "{}", "n\n",
       "Enable remote tunnel [Y/n]: Remote tunnel disabled\n",
       R"({"remoteManagementEnabled":false,"accessType":"STORAGE_PLATFORM"})"},
      {"platform typed", tunnelReply(false, "STORAGE_PLATFORM"), "{}", "y\n\n",
       "Enable remote tunnel [y/N]: Access type (platform, password) [platform]: "
       "Remote tunnel enabled with platform authentication\n",
       R"({"remoteManagementEnabled":true,"accessType":"STORAGE_PLATFORM"})"},
      {"password kept as type, new password typed twice", tunnelReply(true, "CUSTOM"), "{}",
       "\n\nnew-secret\nnew-secret\n",
       "Enable remote tunnel [Y/n]: Access type (platform, password) [password]: Password: Confirm Password: "
       "Remote tunnel enabled with password authentication\n",
       R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":"new-secret"})"},
      {"password from the map, key in any case", tunnelReply(false, "STORAGE_PLATFORM"),
       R"({"remote_tunnel_enabled": true, "remote_tunnel_access_type": "password",
           "Remote_Tunnel_Password": ")" + std::string(200, 'x') + "\"}",
       "", "Remote tunnel enabled with password authentication\n",
       R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":")" + std::string(200, 'x') + "\"}"},
      {"unknown current type: no default, empty refused, typed word matched without case",
       tunnelReply(true, "SOMETHING_NEW"), "{}", "\n\nPassWord\nnew-secret\nnew-secret\n",
       "Enable remote tunnel [Y/n]: Access type (platform, password): "
       "Invalid selection, choose one of platform, password\n"
       "Access type (platform, password): Password: Confirm Password: "
       "Remote tunnel enabled with password authentication\n",
       R"({"remoteManagementEnabled":true,"accessType":"CUSTOM","password":"new-secret"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService svc;
    svc.On("GET", kRemote, {JsonReply(c.current)});
    svc.On("PUT", kRemote, {JsonReply("")});
    CliInstallation cli(svc);
    RunResult r = cli.Run({"remote_tunnel", "-r", cli.ResponseFile("r.json", c.responses), "ignored"},
                          {.stdinData = c.stdinData});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bodiesOf(svc, "PUT", kRemote), std::vector<json>{json::parse(c.sent)});
  }
}

TEST(RemoteTunnelTest, RefusedAnswersSendNothing) {
  struct Case {
    std::string responses, stdinData, message;
  } cases[] = {
      {R"({"remote_tunnel_enabled": "1", "remote_tunnel_access_type": "Password"})", "",
       "Response field 'remote_tunnel_access_type' failed validation: "
       "Invalid value 'Password' for enum, must be one of platform, password\n"},
      {R"({"remote_tunnel_enabled": "1", "remote_tunnel_access_type": "password", "remote_tunnel_password": "7-bytes"})",
       "", "Response field 'remote_tunnel_Password' failed validation: Must be between 8 and 200 characters\n"},
      {R"({"remote_tunnel_enabled": "1", "remote_tunnel_access_type": "password",
           "remote_tunnel_password": ")" + std::string(201, 'x') + "\"}",
       "", "Response field 'remote_tunnel_Password' failed validation: Must be between 8 and 200 characters\n"},
      {R"({"remote_tunnel_enabled": "on"})", "",
       "Response field 'remote_tunnel_enabled' failed validation: Invalid boolean value 'on'\n"},
      {"{}", "y\npassword\nnew-secret\n", "EOF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.responses);
    FakeService svc;
    svc.On("GET", kRemote, {JsonReply(tunnelReply(false, "STORAGE_PLATFORM"))});
    svc.On("PUT", kRemote, {JsonReply("")});
    CliInstallation cli(svc);
    RunResult r = cli.Run({"remote_tunnel", "-r", cli.ResponseFile("r.json", c.responses)},
                          {.stdinData = c.stdinData});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, c.message);
    EXPECT_TRUE(bodiesOf(svc, "PUT", kRemote).empty());
  }
}

TEST(RemoteTunnelTest, ServiceFailures) {
  {
    FakeService svc;
    CliInstallation cli(svc);
    svc.Stop();
    RunResult r = cli.Run({"remote_tunnel"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.err, "Service not running\n");
  }
  {
    FakeService svc;
    svc.On("GET", kRemote, {JsonReply(tunnelReply(true, "STORAGE_PLATFORM"))});
    svc.On("PUT", kRemote, {HttpReply("403 Forbidden", "locked")});
    CliInstallation cli(svc);
    RunResult r = cli.Run({"remote_tunnel"}, {.stdinData = "\n\n"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Error submitting remote tunnel info (403 Forbidden)\nlocked\n");
    EXPECT_EQ(r.out.find("Remote tunnel enabled"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace hx::test
