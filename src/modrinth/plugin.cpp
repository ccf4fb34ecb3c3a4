/*
 * Builds the "modrinth" plugin from seven commands, all run in blocking mode. Each command reads
 * its required arguments by name and calls one catalogue function with the endpoints, those
 * arguments and the context's stop token. It hands the result to answer, which makes a service
 * reply the command's value and a ModrinthError its error record.
 */
#include "modrinth/plugin.hpp"

#include "http/catalogue.hpp"
#include "modrinth/projects.hpp"
#include "modrinth/team.hpp"

namespace brask::modrinth {
namespace {

using Mode = shell::Command::Mode;

// The service's reply as it came, or the error record.
shell::Answer answer(std::expected<SortedJson, ModrinthError> result) {
  // The error side becomes the record the caller receives as the command's failure.
  if (!result) return std::unexpected(result.error().to_record());
  // On success the reply itself becomes the answer's value; the tests expect it as the service
  // sent it.
  return Json(std::move(*result));
}

shell::Answer cmd_search_projects(shell::Context& ctx, const shell::Args& args) {
  // Arguments are read before any request is made, so a missing argument or one of the wrong kind
  // fails the command with nothing sent, as the test of refused arguments checks.
  auto params = args.required<SearchParameters>("params");
  return answer(search_projects(modrinth_endpoints(), params, ctx.stop));
}

shell::Answer cmd_get_project(shell::Context& ctx, const shell::Args& args) {
  auto id_or_slug = args.required<std::string>("idOrSlug");
  return answer(get_project(modrinth_endpoints(), id_or_slug, ctx.stop));
}

shell::Answer cmd_get_multiple_projects(shell::Context& ctx, const shell::Args& args) {
  auto ids = args.required<std::vector<std::string>>("ids");
  return answer(get_multiple_projects(modrinth_endpoints(), ids, ctx.stop));
}

shell::Answer cmd_get_all_dependencies(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  return answer(get_all_dependencies(modrinth_endpoints(), id, ctx.stop));
}

shell::Answer cmd_list_project_versions(shell::Context& ctx, const shell::Args& args) {
  auto id_or_slug = args.required<std::string>("idOrSlug");
  auto params = args.required<ListProjectVersionsParams>("params");
  return answer(list_project_versions(modrinth_endpoints(), id_or_slug, params, ctx.stop));
}

shell::Answer cmd_get_project_translations(shell::Context& ctx, const shell::Args& args) {
  auto project_ids = args.required<std::vector<std::string>>("projectIds");
  // Translations alone use the translation service's base rather than the Modrinth endpoints.
  return answer(get_project_translations(http::translation_service_base(), project_ids, ctx.stop));
}

shell::Answer cmd_get_team_members(shell::Context& ctx, const shell::Args& args) {
  auto team_id = args.required<std::string>("teamId");
  return answer(fetch_team_members(modrinth_endpoints(), team_id, ctx.stop));
}

}  // namespace

shell::Plugin make_modrinth_plugin() {
  shell::Plugin plugin;
  // The name under which the commands are called, as the tests' plugin calls use it.
  plugin.name = "modrinth";
  // Each one waits on a catalogue service, so all run on the blocking pool.
  plugin.commands = {
      {"cmd_search_projects", Mode::blocking, cmd_search_projects},
      {"cmd_get_project", Mode::blocking, cmd_get_project},
      {"cmd_get_multiple_projects", Mode::blocking, cmd_get_multiple_projects},
      {"cmd_get_all_dependencies", Mode::blocking, cmd_get_all_dependencies},
      {"cmd_list_project_versions", Mode::blocking, cmd_list_project_versions},
      {"cmd_get_project_translations", Mode::blocking, cmd_get_project_translations},
      {"cmd_get_team_members", Mode::blocking, cmd_get_team_members},
  };
  return plugin;
}

}  // namespace brask::modrinth
