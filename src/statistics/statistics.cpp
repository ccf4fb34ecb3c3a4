/*
 * Reads and appends the launch statistics file and gives ProfileKey its JSON form. Both paths go
 * through read_entries, which turns a store read into entries or into a failure that remembers
 * whether the file was missing. load_statistics treats a missing file as an empty list.
 * append_statistics_entry runs the same reader inside change_store under append_mutex, writes the
 * whole list back, and asks for the old file to be set aside when it existed but could not be
 * read.
 */
#include "statistics/statistics.hpp"

#include <fmt/format.h>

#include <mutex>

#include "log/log.hpp"
#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"
#include "shared/files.hpp"
#include "shared/utf8.hpp"
#include "statistics/log_targets.hpp"

namespace brask::statistics {
namespace {

// These texts are the keys of the written profile object and are parsed back on read, so changing
// one makes existing files unreadable.
constexpr auto kProfileKinds = shared::enum_names<ProfileKey::Kind>({
    {ProfileKey::Kind::Microsoft, "Microsoft"},
    {ProfileKey::Kind::Offline, "Offline"},
    {ProfileKey::Kind::Yggdrasil, "Yggdrasil"},
});

constexpr auto kErrorKinds = shared::enum_names<StatisticsError::Kind>({
    {StatisticsError::Kind::Io, "Io"},
    {StatisticsError::Kind::JsonParse, "JsonParse"},
});

// Two launches ending together, in this process or another on the same data folder, must not
// both read the old list and each write it back with only their own entry.
shared::StoreMutex append_mutex;

struct LoadFailure {
  StatisticsError error;
  bool missing = false;  // the file does not exist: nothing to keep
};

// Three checks in order: no text is Io with the system's error text (the only case that can be
// missing), invalid UTF-8 is Io, and a parse failure is JsonParse with the reader's message.
std::expected<std::vector<StatisticsEntry>, LoadFailure> read_entries(
    const shared::StoreContent& found) {
  if (!found.text) {
    return std::unexpected(LoadFailure{
        {StatisticsError::Kind::Io, shared::os_error_text(found.error)}, found.missing()});
  }
  if (!shared::is_valid_utf8(*found.text)) {
    return std::unexpected(
        LoadFailure{{StatisticsError::Kind::Io, "stream did not contain valid UTF-8"}});
  }
  auto entries = shared::read_json_text<std::vector<StatisticsEntry>>(*found.text);
  if (!entries) {
    return std::unexpected(LoadFailure{{StatisticsError::Kind::JsonParse, entries.error().text()}});
  }
  return std::move(*entries);
}

StatisticsError io(std::string message) { return {StatisticsError::Kind::Io, std::move(message)}; }

}  // namespace

std::string_view StatisticsError::kind_name() const { return kErrorKinds.text(kind); }

Json StatisticsError::to_record() const { return shared::error_record(kind_name(), Json(message)); }

std::filesystem::path statistics_file(const std::filesystem::path& root) {
  return root / "statistics.json";
}

std::expected<std::vector<StatisticsEntry>, StatisticsError> load_statistics(
    const std::filesystem::path& root) {
  auto entries = read_entries(shared::read_store(statistics_file(root), shared::kStoreFileCap));
  // No launch has ended yet: nothing recorded, not an error.
  if (!entries && entries.error().missing) return std::vector<StatisticsEntry>{};
  if (!entries) return std::unexpected(std::move(entries.error().error));
  return std::move(*entries);
}

std::vector<StatisticsEntry> entries_of(const std::vector<StatisticsEntry>& entries,
                                        const ProfileKey& profile) {
  std::vector<StatisticsEntry> out;
  for (const auto& entry : entries) {
    if (entry.profile == profile) out.push_back(entry);
  }
  return out;
}

std::string serialize_statistics_entries(const std::vector<StatisticsEntry>& entries) {
  // The tests show the exact layout this indent of two produces.
  return shared::to_json(entries).dump(2);
}

std::expected<void, StatisticsError> append_statistics_entry(const std::filesystem::path& root,
                                                             const ProfileKey& profile,
                                                             std::string instance_id,
                                                             const Clock& now) {
  auto since_epoch = now().time_since_epoch();
  // Checked before the store is touched, so a clock before 1970 writes no file.
  if (since_epoch.count() < 0) {
    return std::unexpected(StatisticsError{StatisticsError::Kind::Io, "Incorrect system time"});
  }
  // Truncates to whole seconds; the count is non-negative here, so the cast to unsigned below
  // keeps its value.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  auto file = statistics_file(root);

  // Set inside the change only when an existing file failed to read; it both asks for the
  // set-aside and supplies the warning text.
  std::string reason;
  auto changed = shared::change_store({file, append_mutex}, [&](const shared::StoreContent& found) {
    std::vector<StatisticsEntry> entries;
    // A missing file starts an empty list without a reason; a damaged one also starts empty, and
    // none of its text is carried over.
    auto loaded = read_entries(found);
    if (loaded) {
      entries = std::move(*loaded);
    } else if (!loaded.error().missing) {
      // What cannot be read is kept for the user, never written over.
      reason = loaded.error().error.message;
    }
    entries.push_back({profile, std::move(instance_id), static_cast<std::uint64_t>(seconds)});
    // The seconds go along with the change, and per the tests they name the kept file: 1700000000
    // gives statistics.json.corrupt-1700000000.
    return shared::StoreChange{serialize_statistics_entries(entries), !reason.empty(), seconds};
  });
  // Any store failure, the write included, is reported as Io.
  if (!changed) return std::unexpected(io(changed.error().message));
  // set_aside holds the path the damaged file was moved to; only its file name goes into the
  // warning.
  if (changed->set_aside) {
    log::warn(log_targets::kStatistics, "statistics.json could not be read ({}); kept it as {}",
              reason, changed->set_aside->filename().string());
  }
  return {};
}

}  // namespace brask::statistics

namespace brask::shared {

using statistics::ProfileKey;

// Reads {"<Kind>": "<uuid>"}: read_variant_node yields the single key and its payload, the key
// must be a known kind, and the payload must read as a UUID. An unknown kind is reported at the
// payload when there is one, else at the node.
std::expected<ProfileKey, JsonError> JsonRead<ProfileKey>::read(const JsonNode& node) {
  auto variant = read_variant_node(node);
  if (!variant) return std::unexpected(std::move(variant.error()));
  auto kind = statistics::kProfileKinds.parse(variant->name);
  if (!kind) {
    return std::unexpected((variant->payload ? *variant->payload : node).error(kind.error()));
  }
  // "Microsoft" alone names the kind but carries no UUID.
  if (!variant->payload) {
    return std::unexpected(node.error("invalid type: unit variant, expected newtype variant"));
  }
  auto uuid = JsonRead<Uuid>::read(*variant->payload);
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  return ProfileKey{*kind, *uuid};
}

// One key, the kind's name, holding the UUID's text form.
Json JsonWrite<ProfileKey>::write(const ProfileKey& key) {
  Json out = Json::object();
  out[std::string(statistics::kProfileKinds.text(key.kind))] = key.uuid.to_string();
  return out;
}

}  // namespace brask::shared
