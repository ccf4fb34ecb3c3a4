#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brask::content {

// The headers of a jar manifest ("META-INF/MANIFEST.MF"), by exact name. A line that begins with
// a space continues the value before it; values are trimmed of white space; a later header of a
// name replaces an earlier one. A line without ":" or with an empty name is skipped, with the
// lines that continue it.
std::map<std::string, std::string> parse_manifest(std::string_view text);

}  // namespace brask::content
