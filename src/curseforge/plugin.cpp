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

// What a command body asks with: the call's stop and the end of the whole command.
struct Ask {
  const shell::Context& ctx;
  std::chrono::steady_clock::time_point until;

  // One request by the rule of the mirror first, then the official API.
  shell::Answer operator()(std::string_view method, const Segments& segments,
                           std::optional<SortedJson> value = std::nullopt) const {
    return answer(request_mirror_then_official(curseforge_endpoints(), method, segments, value,
                                               ctx.stop, until));
  }
};

// A mod's or a file's identifier: a JSON integer within the signed 64-bit range.
std::string id_of(const shell::Args& args, std::string_view key) {
  return std::to_string(args.required<std::int64_t>(key));
}

// `params` and `body` take any JSON value, null included, but must be given.
SortedJson value_of(const shell::Args& args, std::string_view key) {
  return SortedJson(args.required<Json>(key));
}

shell::Answer cmd_search_mods(const Ask& ask, const shell::Args& args) {
  auto params = value_of(args, "params");
  return ask("GET", {"v1", "mods", "search"}, std::move(params));
}

shell::Answer cmd_get_mod(const Ask& ask, const shell::Args& args) {
  return ask("GET", {"v1", "mods", id_of(args, "modId")});
}

shell::Answer cmd_get_mods(const Ask& ask, const shell::Args& args) {
  auto body = value_of(args, "body");
  return ask("POST", {"v1", "mods"}, std::move(body));
}

shell::Answer cmd_get_featured_mods(const Ask& ask, const shell::Args& args) {
  auto body = value_of(args, "body");
  return ask("POST", {"v1", "mods", "featured"}, std::move(body));
}

shell::Answer cmd_get_mod_description(const Ask& ask, const shell::Args& args) {
  auto mod_id = id_of(args, "modId");
  auto params = value_of(args, "params");
  return ask("GET", {"v1", "mods", mod_id, "description"}, std::move(params));
}

shell::Answer cmd_get_mod_files(const Ask& ask, const shell::Args& args) {
  auto mod_id = id_of(args, "modId");
  auto params = value_of(args, "params");
  return ask("GET", {"v1", "mods", mod_id, "files"}, std::move(params));
}

// The segments of one file of a mod, followed by `tail`.
Segments file_segments(const shell::Args& args, std::vector<std::string> tail = {}) {
  auto mod_id = id_of(args, "modId");
  auto file_id = id_of(args, "fileId");
  Segments segments{"v1", "mods", mod_id, "files", file_id};
  std::ranges::move(tail, std::back_inserter(segments));
  return segments;
}

shell::Answer cmd_get_mod_file(const Ask& ask, const shell::Args& args) {
  return ask("GET", file_segments(args));
}

shell::Answer cmd_get_files(const Ask& ask, const shell::Args& args) {
  auto body = value_of(args, "body");
  return ask("POST", {"v1", "mods", "files"}, std::move(body));
}

shell::Answer cmd_get_mod_file_changelog(const Ask& ask, const shell::Args& args) {
  return ask("GET", file_segments(args, {"changelog"}));
}

shell::Answer cmd_get_mod_file_download_url(const Ask& ask, const shell::Args& args) {
  return ask("GET", file_segments(args, {"download-url"}));
}

// Translations come from the mirror's own service alone: it never sees the key and is asked once.
shell::Answer cmd_get_mod_translations(const Ask& ask, const shell::Args& args) {
  auto mod_ids = args.required<std::vector<std::int64_t>>("modIds");
  SortedJson body = {{"modids", mod_ids}};
  return answer(send_curseforge_request(http::translation_service_base(), "POST", {"curseforge"},
                                        body, std::nullopt, ask.ctx.stop, ask.until));
}

}  // namespace

shell::Plugin make_curseforge_plugin(std::chrono::milliseconds budget) {
  shell::Plugin plugin;
  plugin.name = "curseforge";
  using Body = shell::Answer (*)(const Ask&, const shell::Args&);
  // Each one waits on a catalogue service, so all run on the blocking pool.
  auto command = [budget](std::string name, Body body) {
    return shell::Command{std::move(name), Mode::blocking,
                          [budget, body](shell::Context& ctx, const shell::Args& args) {
                            return body(Ask{ctx, std::chrono::steady_clock::now() + budget}, args);
                          }};
  };
  plugin.commands = {
      command("cmd_search_mods", cmd_search_mods),
      command("cmd_get_mod", cmd_get_mod),
      command("cmd_get_mods", cmd_get_mods),
      command("cmd_get_featured_mods", cmd_get_featured_mods),
      command("cmd_get_mod_description", cmd_get_mod_description),
      command("cmd_get_mod_files", cmd_get_mod_files),
      command("cmd_get_mod_file", cmd_get_mod_file),
      command("cmd_get_files", cmd_get_files),
      command("cmd_get_mod_file_changelog", cmd_get_mod_file_changelog),
      command("cmd_get_mod_file_download_url", cmd_get_mod_file_download_url),
      command("cmd_get_mod_translations", cmd_get_mod_translations),
  };
  return plugin;
}

}  // namespace brask::curseforge
