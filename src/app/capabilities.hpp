#pragma once

#include <set>
#include <string>

namespace brask::app {

// The commands the interface may call, as "plugin:<plugin>|<command>" keys. Every entry is
// granted to the window "main" showing the embedded page only.
std::set<std::string> capability_list();

// Commands that plugins register but the page may not call (for other callers of the shell),
// as the same keys. A command a plugin registers is either granted above or named here: a
// test holds the two lists to every plugin's commands.
std::set<std::string> not_for_the_page();

}  // namespace brask::app
