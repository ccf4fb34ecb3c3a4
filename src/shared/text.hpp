#pragma once

#include <string>
#include <string_view>

namespace brask::shared {

// Replaces every occurrence of `from` (not empty) in `text`, left to right, without looking
// into what was put in.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace brask::shared
