/*
 * Builds the shell's commands on stored accounts. Most go through file_command, which looks up the
 * calling app's AccountFiles on each call, runs the body on them with the arguments, and turns the
 * returned expected value into a shell answer. The skin command is built directly, since it needs
 * no account files. Every command is blocking because each one does file work.
 */
#include "account/stored_commands.hpp"

#include "account/command_answer.hpp"
#include "account/plugin.hpp"
#include "account/skin.hpp"

namespace brask::account {
namespace {

using Mode = shell::Command::Mode;

// A list that cannot be loaded shows as empty; its own commands report why.
template <class R>
std::vector<R> or_empty(std::expected<std::vector<R>, AccountError> list) {
  // The load error is dropped here, so one unreadable file does not hide the other two lists.
  return list ? std::move(*list) : std::vector<R>{};
}

// A command whose body works on the account files of the caller's app.
template <class Body>
shell::Command file_command(std::string name, Body body) {
  // The body is moved into the command's function; account_files is called at run time, so each
  // call works on the files of the app that ran it.
  return {std::move(name), Mode::blocking,
          [body = std::move(body)](shell::Context& ctx, const shell::Args& args) -> shell::Answer {
            return answer(body(account_files(ctx.app), args));
          }};
}

}  // namespace

std::vector<shell::Command> stored_account_commands() {
  using Files = const AccountFiles&;
  using Args = const shell::Args&;
  return {
      file_command("cmd_list_accounts",
                   [](Files files, Args) -> std::expected<Accounts, AccountError> {
                     // The three lists come in the order Microsoft, offline, authentication
                     // server; a failed load gives an empty list rather than an error.
                     return Accounts{or_empty(files.load_microsoft_accounts()),
                                     or_empty(files.load_offline_accounts()),
                                     or_empty(files.load_yggdrasil_accounts())};
                   }),
      {"cmd_save_skin", Mode::blocking,
       [](shell::Context&, Args args) -> shell::Answer {
         // Both arguments go to save_skin unchanged; the skin module does all the checking of the
         // path and the bytes.
         auto base64_skin_url = args.required<std::string>("base64SkinUrl");
         auto path = args.required<std::filesystem::path>("path");
         return answer(save_skin(base64_skin_url, path));
       }},

      file_command("cmd_microsoft_get_account",
                   [](Files files, Args args) {
                     return files.get_microsoft_account(args.required<Uuid>("uuid"));
                   }),
      file_command("cmd_microsoft_delete_account",
                   [](Files files, Args args) {
                     return files.delete_microsoft_account(args.required<Uuid>("uuid"));
                   }),
      file_command("cmd_microsoft_add_account",
                   [](Files files, Args args) {
                     return files.add_microsoft_account(args.required<MicrosoftAccount>("account"));
                   }),
      file_command("cmd_microsoft_update_account",
                   [](Files files, Args args) {
                     // The uuid names the stored account to replace, separately from the new
                     // account's contents.
                     auto uuid = args.required<Uuid>("uuid");
                     auto account = args.required<MicrosoftAccount>("account");
                     return files.update_microsoft_account(uuid, account);
                   }),

      file_command(
          "cmd_offline_add_account",
          [](Files files, Args args) {
            auto name = args.required<std::string>("name");
            auto uuid = args.required<Uuid>("uuid");
            // Only a name and a uuid come from the page; the account is always added with no skin.
            return files.add_offline_account(OfflineAccount{std::move(name), uuid, std::nullopt});
          }),
      file_command("cmd_offline_delete_account",
                   [](Files files, Args args) {
                     return files.delete_offline_account(args.required<Uuid>("uuid"));
                   }),
      file_command("cmd_offline_update_account",
                   [](Files files, Args args) {
                     // Unlike the Microsoft update, this takes no separate key.
                     return files.update_offline_account(args.required<OfflineAccount>("account"));
                   }),
      file_command("cmd_offline_get_account",
                   [](Files files, Args args) {
                     return files.get_offline_account(args.required<Uuid>("uuid"));
                   }),

      file_command("cmd_yggdrasil_add_account",
                   [](Files files, Args args) {
                     return files.add_yggdrasil_account(args.required<YggdrasilAccount>("account"));
                   }),
      file_command("cmd_yggdrasil_get_account",
                   [](Files files, Args args) {
                     // Authentication-server accounts are keyed by "accountKey", not "uuid".
                     return files.get_yggdrasil_account(args.required<Uuid>("accountKey"));
                   }),
      file_command("cmd_yggdrasil_list_accounts",
                   [](Files files, Args) { return files.load_yggdrasil_accounts(); }),
      file_command("cmd_yggdrasil_update_account",
                   [](Files files, Args args) {
                     auto key = args.required<Uuid>("accountKey");
                     auto account = args.required<YggdrasilAccount>("account");
                     return files.update_yggdrasil_account(key, account);
                   }),
  };
}

}  // namespace brask::account
