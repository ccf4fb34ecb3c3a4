#pragma once

#include <nlohmann/json.hpp>

namespace brask {

// Everything the launcher writes keeps its key order: answers, records and stores are read by
// people and by the interface in the order they are written.
using Json = nlohmann::ordered_json;

}  // namespace brask
