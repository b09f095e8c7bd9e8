/*
 * Captures stdout to check that Log prints "[level] message" only when its level is at most the
 * verbosity InitLogger last set.
 */
#include "common/logger.h"

#include <gtest/gtest.h>

namespace hx::common {
namespace {

TEST(LoggerTest, WritesOnlyAtSufficientVerbosity) {
  testing::internal::CaptureStdout();
  InitLogger(0);
  Log(1, "nothing %s", "here");
  InitLogger(3);
  Log(3, "Getting %s", "http://127.0.0.1:1/api/v1/info");
  Log(4, "too detailed");
  InitLogger(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3] Getting http://127.0.0.1:1/api/v1/info\n");
}

}  // namespace
}  // namespace hx::common
