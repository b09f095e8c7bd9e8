/*
 * Implements create_account: it may generate the account password and encryption key, then asks
 * the remaining CreateAccountCommand questions with the host name as the default account name. It
 * registers the secrets, asks the service to create the account and waits on its task. Generation
 * writes into ctx.responses, which AskStruct reads afterwards.
 */
#include <cstdio>

#include "cli/answers.h"
#include "cli/commands.h"
#include "cli/hostName.h"
#include "cli/randomString.h"
#include "common/logredact.h"

namespace hx::cli {
namespace {

// Length of each generated password or key.
constexpr int kGeneratedSecretLength = 24;

// Only these words switch generation on; anything else, yes and on included, leaves it off.
bool generationRequested(const Responses& responses, const std::string& key) {
  // A missing switch means no generation.
  auto it = responses.find(key);
  if (it == responses.end()) return false;
  const std::string& v = it->second;
  return v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True";
}

// A generated secret becomes the answer, so its question is never asked.
common::Status generateAnswer(Responses& responses, const std::string& switchKey,
                              const std::string& answerKey) {
  if (!generationRequested(responses, switchKey)) return common::Status();
  HX_ASSIGN_OR_RETURN(std::string secret, GenerateRandomASCIIString(kGeneratedSecretLength));
  common::RegisterSecret(secret);
  responses[answerKey] = std::move(secret);
  return common::Status();
}

}  // namespace

common::Status cmdCreateAccount(const std::vector<std::string>& args, Context& ctx) {
  (void)args;
  // These must run before AskStruct, which reads the responses these calls fill.
  HX_RETURN_IF_ERROR(generateAnswer(ctx.responses, "gen_account_password", "account_password"));
  HX_RETURN_IF_ERROR(generateAnswer(ctx.responses, "gen_encryption_key", "encryption_key"));

  CreateAccountCommand answers;
  // The current value is the question's default.
  answers.AccountName = HostName();
  HX_RETURN_IF_ERROR(AskStruct(answers, ctx.responses));
  // Registered after AskStruct, once the typed values exist; the create key is never generated, so
  // it is registered only here.
  for (const std::string* secret : {&answers.CreateKey, &answers.AccountPassword, &answers.EncryptionKey}) {
    common::RegisterSecret(*secret);
  }

  HX_ASSIGN_OR_RETURN(std::string taskId,
                      ctx.client.CreateAccount(answers.SPAddr, answers.Group, answers.CreateKey,
                                               answers.AccountName, answers.AccountPassword,
                                               answers.EncryptionKey));
  // Success is reported only after the task wait returns no error.
  HX_RETURN_IF_ERROR(ctx.client.WaitForTask(taskId));
  std::fputs("Account created\n", stderr);
  return common::Status();
}

constexpr CommandSpec createAccountCommand = {
    "create_account",
    "Create account",
    "Create new account",
    false,
    cmdCreateAccount,
};

}  // namespace hx::cli
