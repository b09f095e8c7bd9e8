#include "cli/main.h"

#include <csignal>

#include "cli/responses.h"
#include "cli/state.h"
#include "common/dirnames.h"
#include "common/fatalError.h"
#include "common/httpproxy.h"
#include "common/httptransport.h"
#include "common/logger.h"

namespace hx::cli {
common::Status doCommand(CommandFn cmd, const std::vector<std::string>& args) {
  common::InitLogger(options.Verbose);
  auto client = common::NewInstalledAPIClient(options.Url, options.InstallDir);
  if (!client.ok()) {
    return common::CausedFatal(common::ExitInvalidConfig, client.error(),
                               "Error loading client configuration");
  }
  installedClient = std::move(client).value();
  // A reply may quote any URL password the client sends, to the service or to a proxy.
  common::RegisterUrlPassword(installedClient.BaseUrl);
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) {
    common::RegisterUrlPassword(common::ProcessEnv(name));
  }

  // The response file stays open while the command runs.
  common::Fd file;
  if (options.Response.empty()) {
    responses = Responses();
  } else {
    auto parsed = LoadResponseFile(options.Response, file);
    if (!parsed.ok()) return parsed.error();
    responses = std::move(parsed).value();
  }
  Context ctx{options, installedClient, responses};
  return cmd(args, ctx);
}

void Main(const std::vector<std::string>& args) {
  // A reader that goes away (`| head`) must not end a followed task with a signal: writes then
  // fail and are ignored, and the exit code still tells how the task went. The client starts
  // no programs, so nothing inherits this.
  std::signal(SIGPIPE, SIG_IGN);
  // The parser has printed whatever went wrong, the command's own errors included.
  auto result = parser.Parse(args);
  common::SilentHandleGlobalError(result.error());
}

}  // namespace hx::cli
