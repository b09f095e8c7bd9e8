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
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("9.9"), std::string::npos) << r.out;
  ASSERT_EQ(svc.Requests().size(), 1u);
}

}  // namespace
}  // namespace hx::test
