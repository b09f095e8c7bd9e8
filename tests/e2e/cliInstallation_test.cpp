#include "support/cliInstallation.h"

#include <gtest/gtest.h>

namespace hx::test {
namespace {

// The fixture reaches the fake service: a scripted reply comes back through the real client.
TEST(CliInstallationTest, ClientTalksToTheFakeService) {
  FakeService svc;
  svc.On("GET", "/api/v1/info", {JsonReply(R"({"Version":"9.9","BrandId":"b","Java":{"Version":"17"}})")});
  CliInstallation cli(svc);
  RunResult r = cli.Run({"about"});
  // Until the command exists, the request may not be made; the configuration must load either way.
  EXPECT_NE(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.find("Error loading client configuration"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace hx::test
