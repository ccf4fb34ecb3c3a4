/*
 * Gives names to the checksum kinds, task types and error kinds through name tables, and reads
 * checksums and task types from JSON. A value is accepted either as its variant's bare name or as
 * a one-key object whose key is the name: `read_variant` splits the node and looks the name up,
 * and `check_unit` refuses a payload on variants that carry none. It also holds the mutex-guarded
 * phase of the progress cells, the JSON form of the progress state, and the error constructors and
 * error records.
 */
#include "download/records.hpp"

#include <fmt/format.h>

#include <utility>

#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::download {
namespace {

using ChecksumKind = Checksum::Kind;

// Parse failures list the accepted names in this order, as the reader tests expect ("expected one
// of `Sha1`, `Sha256`, `Sha512`, `None`").
constexpr auto kChecksumNames = shared::enum_names<ChecksumKind>({
    {ChecksumKind::Sha1, "Sha1"},
    {ChecksumKind::Sha256, "Sha256"},
    {ChecksumKind::Sha512, "Sha512"},
    {ChecksumKind::None, "None"},
});

constexpr auto kTaskTypeNames = shared::enum_names<DownloadTaskType>({
    {DownloadTaskType::VersionInfo, "VersionInfo"},
    {DownloadTaskType::Assets, "Assets"},
    {DownloadTaskType::Libraries, "Libraries"},
    {DownloadTaskType::MojangJava, "MojangJava"},
    {DownloadTaskType::AuthlibInjector, "AuthlibInjector"},
    {DownloadTaskType::ModrinthMod, "ModrinthMod"},
    {DownloadTaskType::CurseforgeMod, "CurseforgeMod"},
    {DownloadTaskType::BeatThis, "BeatThis"},
    {DownloadTaskType::BraskQuorrel, "BraskQuorrel"},
    {DownloadTaskType::Unknown, "Unknown"},
});

using ErrorKind = DownloadError::Kind;

// `kind_name` takes the "kind" text of every error record from this table.
constexpr auto kErrorNames = shared::enum_names<ErrorKind>({
    {ErrorKind::Io, "Io"},
    {ErrorKind::ChecksumMissmatch, "ChecksumMissmatch"},
    {ErrorKind::Network, "Network"},
    {ErrorKind::UrlParse, "UrlParse"},
    {ErrorKind::ChunkLengthMismatch, "ChunkLengthMismatch"},
    {ErrorKind::Aborted, "Aborted"},
});

// An enumeration written as its variant's name, or as an object of one member whose key is
// the name: the variant named and the member's value, if that was the form.
template <class E>
struct Variant {
  E kind{};
  const shared::JsonNode* payload = nullptr;
};

template <class E, size_t N>
std::expected<Variant<E>, shared::JsonError> read_variant(const shared::JsonNode& node,
                                                          const shared::EnumNames<E, N>& names) {
  // Fails for anything but a string or a single-key map, for example on 7 or on
  // {"Sha1":"a","None":null}.
  auto read = shared::read_variant_node(node);
  if (!read) return std::unexpected(std::move(read.error()));
  auto [name, payload] = *read;
  auto kind = names.parse(name);
  // An unknown name is reported against the payload when there is one and against the node
  // otherwise, so the error points at the bad value.
  if (!kind) return std::unexpected((payload ? *payload : node).error(kind.error()));
  return Variant<E>{*kind, payload};
}

// A variant without payload: absent in the name form, null in the object form.
template <class E>
std::optional<shared::JsonError> check_unit(const Variant<E>& variant) {
  // A null payload counts as no payload, so {"None":null} reads as "None" and {"Libraries":null}
  // reads as "Libraries".
  if (variant.payload && !variant.payload->is_null()) return variant.payload->invalid_type("unit");
  return std::nullopt;
}

}  // namespace

// The phase is guarded by a mutex while the counters are atomics, because the job and the reporter
// thread both touch it.
DownloadPhase DownloadCells::phase() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

void DownloadCells::set_phase(DownloadPhase phase) {
  std::lock_guard lock(phase_mutex_);
  phase_ = phase;
}

// The reporter thread calls this while the job runs. The phase has two values, so anything but
// `VerifyExistingFiles` is written as "DownloadFiles".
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
  // Gives the system text, for example "No such file or directory (os error 2)".
  return {Kind::Io, shared::os_error_text(ec)};
}

DownloadError DownloadError::io(const std::error_code& ec, const std::filesystem::path& path) {
  return {Kind::Io, fmt::format("{}: {}", path.string(), shared::os_error_text(ec))};
}

std::string_view DownloadError::kind_name() const { return kErrorNames.text(kind); }

Json DownloadError::to_record() const {
  // The record for this kind has no "message" member, even if `message` is set.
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
  auto kind = variant->kind;
  // `None` must come with no payload or a null one; any other payload is refused as not a unit.
  if (kind == Checksum::Kind::None) {
    if (auto error = download::check_unit(*variant)) return std::unexpected(std::move(*error));
    return Checksum::none();
  }
  // "Sha1" alone names the variant but carries no digest.
  if (!variant->payload) {
    return std::unexpected(node.error("invalid type: unit variant, expected newtype variant"));
  }
  // The digest must be a JSON string: {"Sha1":5} fails with "expected a string". The hex is stored
  // as given, with its case unchanged.
  auto hex = JsonRead<std::string>::read(*variant->payload);
  if (!hex) return std::unexpected(std::move(hex.error()));
  return Checksum{kind, std::move(*hex)};
}

std::expected<DownloadTaskType, JsonError> JsonRead<DownloadTaskType>::read(const JsonNode& node) {
  auto variant = download::read_variant(node, download::kTaskTypeNames);
  if (!variant) return std::unexpected(std::move(variant.error()));
  // Every task type is a unit variant, so a non-null payload is refused.
  if (auto error = download::check_unit(*variant)) return std::unexpected(std::move(*error));
  return variant->kind;
}

}  // namespace brask::shared
