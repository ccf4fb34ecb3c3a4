#pragma once

#include <set>
#include <string>

namespace brask::app {

// The commands the interface may call, as "plugin:<plugin>|<command>" keys. Every entry is
// granted to the window "main" showing the embedded page only.
std::set<std::string> capability_list();

}  // namespace brask::app
