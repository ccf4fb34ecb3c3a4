#include "statistics/plugin.hpp"

namespace brask::statistics {

shell::Plugin make_statistics_plugin() {
  shell::Plugin plugin;
  plugin.name = "statistics";
  return plugin;
}

}  // namespace brask::statistics
