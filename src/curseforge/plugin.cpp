#include "curseforge/plugin.hpp"

#include <cstdint>

#include "curseforge/request.hpp"
#include "http/catalogue.hpp"

namespace brask::curseforge {
namespace {

using Mode = shell::Command::Mode;
using Segments = std::vector<std::string>;

// The service's reply as it came, or the error record.
shell::Answer answer(std::expected<SortedJson, CurseforgeError> result) {
  if (!result) return std::unexpected(result.error().to_record());
  return Json(std::move(*result));
}

// One request by the rule of the mirror first, then the official API.
shell::Answer mirrored(const shell::Context& ctx, std::string_view method, const Segments& segments,
                       std::optional<SortedJson> value = std::nullopt) {
  return answer(
      request_mirror_then_official(curseforge_endpoints(), method, segments, value, ctx.stop));
}

// A mod's or a file's identifier: a JSON integer within the signed 64-bit range.
std::string id_of(const shell::Args& args, std::string_view key) {
  return std::to_string(args.required<std::int64_t>(key));
}

// `params` and `body` take any JSON value, null included, but must be given.
SortedJson value_of(const shell::Args& args, std::string_view key) {
  return SortedJson(args.required<Json>(key));
}

shell::Answer cmd_search_mods(shell::Context& ctx, const shell::Args& args) {
  auto params = value_of(args, "params");
  return mirrored(ctx, "GET", {"v1", "mods", "search"}, std::move(params));
}

shell::Answer cmd_get_mod(shell::Context& ctx, const shell::Args& args) {
  auto mod_id = args.required<std::int64_t>("modId");
  return answer(fetch_curseforge_mod(curseforge_endpoints(), mod_id, ctx.stop));
}

shell::Answer cmd_get_mods(shell::Context& ctx, const shell::Args& args) {
  auto body = value_of(args, "body");
  return mirrored(ctx, "POST", {"v1", "mods"}, std::move(body));
}

shell::Answer cmd_get_featured_mods(shell::Context& ctx, const shell::Args& args) {
  auto body = value_of(args, "body");
  return mirrored(ctx, "POST", {"v1", "mods", "featured"}, std::move(body));
}

shell::Answer cmd_get_mod_description(shell::Context& ctx, const shell::Args& args) {
  auto mod_id = id_of(args, "modId");
  auto params = value_of(args, "params");
  return mirrored(ctx, "GET", {"v1", "mods", mod_id, "description"}, std::move(params));
}

shell::Answer cmd_get_mod_files(shell::Context& ctx, const shell::Args& args) {
  auto mod_id = id_of(args, "modId");
  auto params = value_of(args, "params");
  return mirrored(ctx, "GET", {"v1", "mods", mod_id, "files"}, std::move(params));
}

// The segments of one file of a mod, followed by `tail`.
Segments file_segments(const shell::Args& args, std::vector<std::string> tail = {}) {
  auto mod_id = id_of(args, "modId");
  auto file_id = id_of(args, "fileId");
  Segments segments{"v1", "mods", mod_id, "files", file_id};
  std::ranges::move(tail, std::back_inserter(segments));
  return segments;
}

shell::Answer cmd_get_mod_file(shell::Context& ctx, const shell::Args& args) {
  return mirrored(ctx, "GET", file_segments(args));
}

shell::Answer cmd_get_files(shell::Context& ctx, const shell::Args& args) {
  auto body = value_of(args, "body");
  return mirrored(ctx, "POST", {"v1", "mods", "files"}, std::move(body));
}

shell::Answer cmd_get_mod_file_changelog(shell::Context& ctx, const shell::Args& args) {
  return mirrored(ctx, "GET", file_segments(args, {"changelog"}));
}

shell::Answer cmd_get_mod_file_download_url(shell::Context& ctx, const shell::Args& args) {
  return mirrored(ctx, "GET", file_segments(args, {"download-url"}));
}

// Translations come from the mirror's own service alone: it never sees the key and is asked once.
shell::Answer cmd_get_mod_translations(shell::Context& ctx, const shell::Args& args) {
  auto mod_ids = args.required<std::vector<std::int64_t>>("modIds");
  SortedJson body = {{"modids", mod_ids}};
  return answer(send_curseforge_request(http::translation_service_base(), "POST", {"curseforge"},
                                        body, std::nullopt, ctx.stop));
}

}  // namespace

shell::Plugin make_curseforge_plugin() {
  shell::Plugin plugin;
  plugin.name = "curseforge";
  // Each one waits on a catalogue service, so all run on the blocking pool.
  plugin.commands = {
      {"cmd_search_mods", Mode::blocking, cmd_search_mods},
      {"cmd_get_mod", Mode::blocking, cmd_get_mod},
      {"cmd_get_mods", Mode::blocking, cmd_get_mods},
      {"cmd_get_featured_mods", Mode::blocking, cmd_get_featured_mods},
      {"cmd_get_mod_description", Mode::blocking, cmd_get_mod_description},
      {"cmd_get_mod_files", Mode::blocking, cmd_get_mod_files},
      {"cmd_get_mod_file", Mode::blocking, cmd_get_mod_file},
      {"cmd_get_files", Mode::blocking, cmd_get_files},
      {"cmd_get_mod_file_changelog", Mode::blocking, cmd_get_mod_file_changelog},
      {"cmd_get_mod_file_download_url", Mode::blocking, cmd_get_mod_file_download_url},
      {"cmd_get_mod_translations", Mode::blocking, cmd_get_mod_translations},
  };
  return plugin;
}

}  // namespace brask::curseforge
