#pragma once

#include <string>
#include <string_view>

#include "shared/json.hpp"

namespace brask::shared {

// How a value is named in the texts of the JSON readers ("integer `5`", "string \"a\"", "map"),
// so that every reader of the launcher words a wrong value the same way.
std::string describe_json_value(const Json& value);

// "invalid type: <described value>, expected <expected>".
std::string invalid_type_text(const Json& value, std::string_view expected);

// "invalid value: <described value>, expected <expected>".
std::string invalid_value_text(const Json& value, std::string_view expected);

}  // namespace brask::shared
