/*
 * Maps each named shell command to one call of the authentication client. Every command is
 * blocking, reads its arguments by name, passes the context's stop token and hands the result to
 * `answer`. Validate and refresh take a whole stored account, while invalidate takes the root and
 * tokens as separate arguments. Deletion is the one command that also touches the account file.
 */
#include "account/yggdrasil_commands.hpp"

#include <string>

#include "account/command_answer.hpp"
#include "account/plugin.hpp"
#include "account/yggdrasil/user_api.hpp"

namespace brask::account {
namespace {

using Mode = shell::Command::Mode;
using shell::Args;
using shell::Context;

// Removes the account from the file and tells its server to forget the tokens the account
// carries. The server's answer, or its silence, does not hold up the removal.
std::expected<void, AccountError> delete_account(const AccountFiles& files,
                                                 const YggdrasilAccount& account,
                                                 std::stop_token stop) {
  // The account file is loaded first so an unreadable file fails before the server is contacted;
  // the loaded accounts themselves are not used.
  if (auto loaded = files.load_yggdrasil_accounts(); !loaded) {
    return std::unexpected(loaded.error());
  }
  (void)yggdrasil::invalidate_yggdrasil_token(account.api_root, account.access_token,
                                              account.client_token, std::move(stop));
  return files.delete_yggdrasil_account(account.identifier);
}

}  // namespace

std::vector<shell::Command> yggdrasil_commands() {
  using namespace yggdrasil;
  return {
      {"cmd_yggdrasil_get_server_info", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto api_root = args.required<std::string>("apiRoot");
         return answer(fetch_yggdrasil_server_info(api_root, ctx.stop));
       }},
      {"cmd_yggdrasil_authenticate_account", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto api_root = args.required<std::string>("apiRoot");
         auto username = args.required<std::string>("username");
         auto password = args.required<std::string>("password");
         return answer(authenticate_yggdrasil(api_root, username, password, ctx.stop));
       }},
      {"cmd_yggdrasil_validate_account", Mode::blocking,
       [](Context& ctx, const Args& args) {
         // Only the root and the two tokens are sent; the account's profile and textures play no
         // part.
         auto account = args.required<YggdrasilAccount>("account");
         return answer(validate_yggdrasil_token(account.api_root, account.access_token,
                                                account.client_token, ctx.stop));
       }},
      {"cmd_yggdrasil_refresh_account", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto account = args.required<YggdrasilAccount>("account");
         // The refreshed account is returned in the answer; this command writes nothing to the
         // account file.
         return answer(refresh_yggdrasil_account(account, ctx.stop));
       }},
      {"cmd_yggdrasil_invalidate_account", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto api_root = args.required<std::string>("apiRoot");
         auto access_token = args.required<std::string>("accessToken");
         auto client_token = args.required<std::string>("clientToken");
         return answer(invalidate_yggdrasil_token(api_root, access_token, client_token, ctx.stop));
       }},
      {"cmd_yggdrasil_get_profile", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto api_root = args.required<std::string>("apiRoot");
         auto uuid = args.required<Uuid>("uuid");
         return answer(fetch_yggdrasil_profile(api_root, uuid, ctx.stop));
       }},
      {"cmd_yggdrasil_get_profiles", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto api_root = args.required<std::string>("apiRoot");
         // An empty list yields an empty answer without any request; the profiles come in
         // completion order.
         auto uuids = args.required<std::vector<Uuid>>("uuids");
         return answer(fetch_yggdrasil_profiles(api_root, uuids, ctx.stop));
       }},
      {"cmd_yggdrasil_delete_account", Mode::blocking,
       [](Context& ctx, const Args& args) {
         auto account = args.required<YggdrasilAccount>("account");
         // The files come from the application in the context; the stop token reaches only the
         // invalidate request.
         return answer(delete_account(account_files(ctx.app), account, ctx.stop));
       }},
  };
}

}  // namespace brask::account
