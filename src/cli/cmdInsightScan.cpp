#include "cli/commands.h"
#include "cli/output.h"

namespace hx::cli {

common::Status cmdInsightScan(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  // The scan is only queued: its task is not followed.
  HX_RETURN_IF_ERROR(ctx.client.InsightScan());
  PrintNotice("Insight scan task queued\n");
  return {};
}

constexpr CommandSpec insightScanCommand = {
    "insight_scan",
    "Queue insight scan",
    "Queue insight scan task",
    false,
    cmdInsightScan,
};

}  // namespace hx::cli
