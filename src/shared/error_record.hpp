#pragma once

#include <optional>
#include <string_view>

#include "shared/json.hpp"

namespace brask::shared {

// Adds the entry "kind" with the variant's name to an error record under construction.
void serialize_error_kind(Json& record, std::string_view kind);

// The error record a failed command answers with: {"kind": kind} or {"kind": kind, "message":
// message}. A variant without payload passes nullopt.
Json error_record(std::string_view kind, std::optional<Json> message = std::nullopt);

}  // namespace brask::shared
