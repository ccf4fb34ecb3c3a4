/*
 * Exposes the instance operations as shell commands. Each handler reads its named arguments,
 * resolves the instances folder from the app's DataLocation state and calls one store, listing or
 * playtime function. It then turns the std::expected result into an Answer, with the error's
 * record on failure. make_instance_plugin registers the handlers under their command names, all in
 * blocking mode except the background-path lookup, which runs as sync.
 */
#include "instance/plugin.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "folder/data_location.hpp"
#include "instance/listing.hpp"
#include "instance/playtime.hpp"
#include "instance/records.hpp"
#include "instance/store.hpp"
#include "shared/json_write.hpp"

namespace brask::instance {
namespace {

using Mode = shell::Command::Mode;

// Handlers call this each time they run, so they use the DataLocation state as the app holds it at
// that moment rather than a copy taken at registration.
const std::filesystem::path& instances_of(const shell::Context& ctx) {
  return ctx.app.state<folder::DataLocation>().instances;
}

// A failure becomes the error's record, a void success becomes JSON null, and any other value goes
// through shared::to_json. The if constexpr keeps *result from being formed at all when T is void,
// which would not compile.
template <class T>
shell::Answer answer(std::expected<T, InstanceError> result) {
  if (!result) return std::unexpected(result.error().to_record());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return shared::to_json(*result);
  }
}

shell::Answer cmd_create_instance(shell::Context& ctx, const shell::Args& args) {
  auto config = args.required<InstanceConfig>("config");
  auto id = args.optional<std::string>("id");
  return answer(create_instance(instances_of(ctx), config, std::move(id)));
}

shell::Answer cmd_list_instances(shell::Context& ctx, const shell::Args& args) {
  auto order = args.required<InstanceSortBy>("sortBy");
  auto list = list_instances(instances_of(ctx), order);
  // A listing failure answers with the error record like the other commands; the ordering by
  // sortBy is done inside list_instances, not here.
  if (!list) return std::unexpected(list.error().to_record());
  // Thousands of records of some forty keys each: written in parallel, kept in order.
  Json out = Json::array();
  auto& items = out.get_ref<Json::array_t&>();
  // Sizing the array first lets each parallel task assign only its own slots. Nothing is appended
  // or moved concurrently, and index i of the output always holds element i of the sorted list.
  items.resize(list->size());
  // TBB splits [0, size) into subranges, and each task serializes its subrange in place. An empty
  // list gives an empty range, so the answer is an empty array.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, list->size()), [&](const auto& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) items[i] = serialize_instance((*list)[i]);
  });
  return out;
}

shell::Answer cmd_get_instance_by_id(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  // No answer() here: get_instance_by_id returns an optional, so a bad id, a missing folder and an
  // unreadable file all answer as an empty value rather than as an error record.
  return shared::to_json(get_instance_by_id(instances_of(ctx), id));
}

shell::Answer cmd_update_instance(shell::Context& ctx, const shell::Args& args) {
  auto config = args.required<InstanceConfig>("config");
  auto id = args.required<std::string>("id");
  return answer(update_instance(instances_of(ctx), config, id));
}

shell::Answer cmd_delete_instance(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  return answer(delete_instance(instances_of(ctx), id));
}

shell::Answer cmd_add_background_file(shell::Context& ctx, const shell::Args& args) {
  auto path = args.required<std::filesystem::path>("path");
  auto id = args.required<std::string>("id");
  return answer(add_background_file(instances_of(ctx), path, id));
}

shell::Answer cmd_get_background_path(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  return answer(background_path(instances_of(ctx), id));
}

shell::Answer cmd_remove_background(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  return answer(remove_background(instances_of(ctx), id));
}

shell::Answer cmd_remove_install_lock(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  return answer(remove_install_lock(instances_of(ctx), id));
}

shell::Answer cmd_calculate_playtime(shell::Context& ctx, const shell::Args& args) {
  auto id = args.required<std::string>("id");
  // The folder is resolved first, so an invalid id fails with the folder error before
  // calculate_playtime is given any path.
  auto folder = instance_folder(instances_of(ctx), id);
  if (!folder) return std::unexpected(folder.error().to_record());
  return answer(calculate_playtime(*folder));
}

}  // namespace

// The command names are the strings callers send. Mode tells the shell how to run each handler;
// only the background-path lookup, which builds a path without touching the disk, is sync.
shell::Plugin make_instance_plugin() {
  shell::Plugin plugin;
  plugin.name = "instance";
  plugin.commands = {
      {"cmd_create_instance", Mode::blocking, cmd_create_instance},
      {"cmd_list_instances", Mode::blocking, cmd_list_instances},
      {"cmd_get_instance_by_id", Mode::blocking, cmd_get_instance_by_id},
      {"cmd_update_instance", Mode::blocking, cmd_update_instance},
      {"cmd_delete_instance", Mode::blocking, cmd_delete_instance},
      {"cmd_add_background_file", Mode::blocking, cmd_add_background_file},
      {"cmd_get_background_path", Mode::sync, cmd_get_background_path},
      {"cmd_remove_background", Mode::blocking, cmd_remove_background},
      {"cmd_remove_install_lock", Mode::blocking, cmd_remove_install_lock},
      {"cmd_calculate_playtime", Mode::blocking, cmd_calculate_playtime},
  };
  return plugin;
}

}  // namespace brask::instance
