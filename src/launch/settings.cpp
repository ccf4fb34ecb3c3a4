/*
 * Builds the settings of one launch by copying the global config and writing over it each field
 * the instance sets, one field at a time.
 */
#include "launch/settings.hpp"

namespace brask::launch {
namespace {

// An empty optional keeps the global value, and a set one replaces it even when it holds empty
// text or false: global width 854 with instance width 1280 gives 1280.
template <class T>
void put_over(T& setting, const std::optional<T>& own) {
  if (own) setting = *own;
}

}  // namespace

config::LaunchConfig effective_launch_config(const config::LaunchConfig& global,
                                             const instance::InstanceLaunchConfig& instance) {
  // Starts from a full copy, so every field not listed below keeps the global value.
  config::LaunchConfig out = global;
  put_over(out.auto_memory, instance.auto_memory);
  put_over(out.max_memory, instance.max_memory);
  // Assigned whole rather than through put_over; the global server stays only when the instance's
  // tests false.
  if (instance.server) out.server = instance.server;
  put_over(out.width, instance.width);
  put_over(out.height, instance.height);
  put_over(out.fullscreen, instance.fullscreen);
  put_over(out.extra_jvm_args, instance.extra_jvm_args);
  put_over(out.extra_mc_args, instance.extra_mc_args);
  put_over(out.is_demo, instance.is_demo);
  put_over(out.ignore_invalid_minecraft_certificates,
           instance.ignore_invalid_minecraft_certificates);
  put_over(out.ignore_patch_discrepancies, instance.ignore_patch_discrepancies);
  put_over(out.extra_class_paths, instance.extra_class_paths);
  put_over(out.gc, instance.gc);
  put_over(out.launcher_name, instance.launcher_name);
  put_over(out.wrap_command, instance.wrap_command);
  put_over(out.execute_before_launch, instance.execute_before_launch);
  put_over(out.execute_after_launch, instance.execute_after_launch);
  put_over(out.skip_check_files, instance.skip_check_files);
  put_over(out.quit_app_after_launch, instance.quit_app_after_launch);
  return out;
}

}  // namespace brask::launch
