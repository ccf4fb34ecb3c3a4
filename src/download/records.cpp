#include "download/records.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::download {
namespace {

constexpr std::array<std::string_view, 4> kChecksumNames = {"Sha1", "Sha256", "Sha512", "None"};
constexpr std::array<std::string_view, 10> kTaskTypeNames = {
    "VersionInfo", "Assets",        "Libraries", "MojangJava",   "AuthlibInjector",
    "ModrinthMod", "CurseforgeMod", "BeatThis",  "BraskQuorrel", "Unknown"};

constexpr std::array<std::string_view, 6> kErrorNames = {
    "Io", "ChecksumMissmatch", "Network", "UrlParse", "ChunkLengthMismatch", "Aborted"};

// An enumeration written as its variant's name, or as an object of one member whose key is
// the name: the variant's position in `names` and the member's value, if that was the form.
struct Variant {
  size_t index = 0;
  const shared::JsonNode* payload = nullptr;
};

template <size_t N>
std::expected<Variant, shared::JsonError> read_variant(
    const shared::JsonNode& node, const std::array<std::string_view, N>& names) {
  auto read = shared::read_variant_node(node);
  if (!read) return std::unexpected(std::move(read.error()));
  auto [name, payload] = *read;
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return Variant{i, payload};
  }
  std::string expected;
  for (size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return std::unexpected(
      (payload ? *payload : node)
          .error(fmt::format("unknown variant `{}`, expected one of {}", name, expected)));
}

// A variant without payload: absent in the name form, null in the object form.
std::optional<shared::JsonError> check_unit(const Variant& variant) {
  if (variant.payload && !variant.payload->is_null()) return variant.payload->invalid_type("unit");
  return std::nullopt;
}

}  // namespace

DownloadPhase DownloadCells::phase() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

void DownloadCells::set_phase(DownloadPhase phase) {
  std::lock_guard lock(phase_mutex_);
  phase_ = phase;
}

Json download_state_to_json(const DownloadState& state) {
  Json out = Json::object();
  out["completedTasks"] = state->completed_tasks.load();
  out["totalTasks"] = state->total_tasks.load();
  out["completedBytes"] = state->completed_bytes.load();
  out["totalBytes"] = state->total_bytes.load();
  out["phase"] = state->phase() == DownloadPhase::VerifyExistingFiles ? "VerifyExistingFiles"
                                                                      : "DownloadFiles";
  out["speed"] = state->speed.load();
  return out;
}

DownloadError DownloadError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view DownloadError::kind_name() const { return kErrorNames[static_cast<size_t>(kind)]; }

Json DownloadError::to_record() const {
  if (kind == Kind::ChunkLengthMismatch) return shared::error_record(kind_name());
  return shared::error_record(kind_name(), Json(message));
}

}  // namespace brask::download

namespace brask::shared {

using download::Checksum;
using download::DownloadTask;
using download::DownloadTaskType;

std::expected<Checksum, JsonError> JsonRead<Checksum>::read(const JsonNode& node) {
  auto variant = download::read_variant(node, download::kChecksumNames);
  if (!variant) return std::unexpected(std::move(variant.error()));
  auto kind = static_cast<Checksum::Kind>(variant->index);
  if (kind == Checksum::Kind::None) {
    if (auto error = download::check_unit(*variant)) return std::unexpected(std::move(*error));
    return Checksum::none();
  }
  // "Sha1" alone names the variant but carries no digest.
  if (!variant->payload) {
    return std::unexpected(node.error("invalid type: unit variant, expected newtype variant"));
  }
  auto hex = JsonRead<std::string>::read(*variant->payload);
  if (!hex) return std::unexpected(std::move(hex.error()));
  return Checksum{kind, std::move(*hex)};
}

std::expected<DownloadTaskType, JsonError> JsonRead<DownloadTaskType>::read(const JsonNode& node) {
  auto variant = download::read_variant(node, download::kTaskTypeNames);
  if (!variant) return std::unexpected(std::move(variant.error()));
  if (auto error = download::check_unit(*variant)) return std::unexpected(std::move(*error));
  return static_cast<DownloadTaskType>(variant->index);
}

}  // namespace brask::shared
