/*
 * Implements reconnect_account: asks the ReconnectAccountCommand questions with the host name as
 * the default account name, registers the password and encryption key as secrets, asks the service
 * to reconnect and waits on the task. Success is reported on standard error.
 */
#include <cstdio>

#include "cli/answers.h"
#include "cli/commands.h"
#include "cli/hostName.h"
#include "common/logredact.h"

namespace hx::cli {

common::Status cmdReconnectAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  ReconnectAccountCommand answers;
  // The current value is the question's default.
  answers.AccountName = HostName();
  HX_RETURN_IF_ERROR(AskStruct(answers, ctx.responses));
  // Registered only after AskStruct has filled them; before that both are empty.
  common::RegisterSecret(answers.AccountPassword);
  common::RegisterSecret(answers.EncryptionKey);

  HX_ASSIGN_OR_RETURN(std::string taskId,
                      ctx.client.ReconnectAccount(answers.SPAddr, answers.Group, answers.AccountName,
                                                  answers.AccountPassword, answers.EncryptionKey,
                                                  answers.RestoreWorkspace));
  HX_RETURN_IF_ERROR(ctx.client.WaitForTask(taskId));
  std::fputs("Account reconnected\n", stderr);
  return common::Status();
}

constexpr CommandSpec reconnectAccountCommand = {
    "reconnect_account",
    "Reconnect to account",
    "Reconnect to an existing account",
    false,
    cmdReconnectAccount,
};

}  // namespace hx::cli
