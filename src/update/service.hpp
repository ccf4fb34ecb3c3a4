#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "config/update_channel.hpp"
#include "shared/json.hpp"
#include "shell/channel.hpp"
#include "update/updater.hpp"

namespace brask::update {

// The error of the `update` plugin; its record is {"kind": the variant, "message": the text}.
struct UpdateError {
  enum class Kind { Updater, UrlParse, NoUpdateAvailable, Join, kCount };
  Kind kind = Kind::Updater;
  std::string message;  // empty for NoUpdateAvailable
};

std::string_view update_error_kind(UpdateError::Kind kind);
Json serialize_update_error(const UpdateError& error);

using UpdateResult = std::expected<void, UpdateError>;

// How a finished task is logged: "Ok(())", "Err(NoUpdateAvailable)", "Err(Updater(\"...\"))".
std::string debug_text(const UpdateResult& result);

// The answer of a check that found a newer release.
struct UpdateInfo {
  std::string version;
  std::optional<std::int64_t> date;  // Unix seconds
  std::optional<std::string> notes;
  std::string download_url;
};

Json update_info_to_json(const UpdateInfo& info);

// A record of the download task's progress, sent on the caller's channel.
struct UpdateProgress {
  enum class Phase { checking, downloading, downloaded, installing };
  Phase phase = Phase::checking;
  std::uint64_t downloaded = 0;        // downloading only
  std::optional<std::uint64_t> total;  // downloading only
};

Json update_progress_to_json(const UpdateProgress& progress);
// Sends the record on the channel; a record the caller can no longer receive is dropped.
void serialize_update_progress(const shell::Channel& channel, const UpdateProgress& progress);

// base (every trailing "/" removed) + "/v1/" + channel text +
// "/{{target}}/{{arch}}/{{current_version}}".
std::string update_endpoint(std::string_view base, config::UpdateChannel channel);

// The updater for a channel. The base is BRASK_UPDATE_BASE_URL when it is set and valid
// UTF-8 (even empty), else the endpoint "update" of endpoints.json, else the built-in base.
std::expected<Updater, UpdateError> build_updater(const UpdaterSettings& settings,
                                                  config::UpdateChannel channel);

// The body of cmd_check_update: the newer release, or nullopt when there is none.
std::expected<std::optional<UpdateInfo>, UpdateError> check_update(const UpdaterSettings& settings,
                                                                   config::UpdateChannel channel);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// The body of the download task: checking, downloading (at most one record per 100 ms of
// `clock`), downloaded, installing. nullopt when the stop token ended it while it waited on
// the network; then nothing was installed and nothing is logged.
std::optional<UpdateResult> download_and_install_update(
    const UpdaterSettings& settings, config::UpdateChannel channel,
    const shell::Channel& on_progress, std::stop_token stop,
    const SteadyClock& clock = std::chrono::steady_clock::now);

}  // namespace brask::update
