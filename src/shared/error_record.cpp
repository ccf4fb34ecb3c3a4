/*
 * Builds the JSON objects that failed commands answer with: kind is always written, and message
 * only when one is passed.
 */
#include "shared/error_record.hpp"

#include <string>

namespace brask::shared {

void serialize_error_kind(Json& record, std::string_view kind) {
  record["kind"] = std::string(kind);
}

Json error_record(std::string_view kind, std::optional<Json> message) {
  Json record = Json::object();
  serialize_error_kind(record, kind);
  if (message) record["message"] = std::move(*message);
  return record;
}

}  // namespace brask::shared
