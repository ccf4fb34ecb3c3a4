#pragma once

#include <nlohmann/json.hpp>

namespace brask {

// Everything the launcher writes keeps its key order: answers, records and stores are read by
// people and by the interface in the order they are written.
using Json = nlohmann::ordered_json;

// Generic values taken from outside files (library entries, argument lists, rules) keep their
// object members sorted by key: rule evaluation visits members in that order, and such values
// are written back sorted.
using SortedJson = nlohmann::json;

}  // namespace brask
