#include "cli/commands.h"

namespace hx::cli {

common::Status cmdInsightScan(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  (void)ctx;
  return common::NewError("not built yet");
}

constexpr CommandSpec insightScanCommand = {
    "insight_scan",
    "Queue insight scan",
    "Queue insight scan task",
    false,
    cmdInsightScan,
};

}  // namespace hx::cli
