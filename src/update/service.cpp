/*
 * Builds update endpoints and updaters, runs a release check, and runs the check-download-install
 * task while sending progress records on a caller channel. Both commands go through build_updater,
 * which picks a base URL, formats the endpoint template and validates it before constructing the
 * Updater. The task sends checking, downloading, downloaded and installing records in that order,
 * and throttles piece records through a mutex-guarded timestamp. Errors from the updater are
 * mapped into UpdateError kinds, and serializers turn errors, release info and progress into JSON
 * or debug text for the plugin and the log.
 */
#include "update/service.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "http/endpoints.hpp"
#include "http/url.hpp"
#include "log/log.hpp"
#include "shared/enum_names.hpp"
#include "shared/error_record.hpp"
#include "shared/utf8.hpp"
#include "update/log_targets.hpp"

namespace brask::update {
namespace {

// Minimum gap between two piece records, measured on the injected clock rather than the wall
// clock.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Names used both as the "kind" member of error records and inside debug_text.
constexpr auto kUpdateErrors = shared::enum_names<UpdateError::Kind>({
    {UpdateError::Kind::Updater, "Updater"},
    {UpdateError::Kind::UrlParse, "UrlParse"},
    {UpdateError::Kind::NoUpdateAvailable, "NoUpdateAvailable"},
    {UpdateError::Kind::Join, "Join"},
});

// The quoted form of a text in error messages: quotes, backslashes and control characters
// escaped.
std::string debug_quoted(std::string_view text) {
  // Only quote, backslash, newline, carriage return and tab are rewritten; every other byte is
  // copied as is, so `a"b` becomes `"a\"b"`.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out.push_back(c);
    }
  }
  return out + "\"";
}

UpdateError updater_error(std::string message) {
  return {UpdateError::Kind::Updater, std::move(message)};
}

// Unset or invalid UTF-8 yields nullopt so the caller falls back, while a set but empty value is
// kept and later fails URL parsing.
std::optional<std::string> env_base() {
  const char* value = std::getenv("BRASK_UPDATE_BASE_URL");
  if (!value || !shared::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// What the task does, without the closing log line.
std::optional<UpdateResult> run_download(const UpdaterSettings& settings,
                                         config::UpdateChannel channel,
                                         const shell::Channel& on_progress,
                                         const std::stop_token& stop, const SteadyClock& clock) {
  using Phase = UpdateProgress::Phase;
  // Sent before the updater is built, so a bad base URL still leaves exactly one checking record
  // on the channel.
  serialize_update_progress(on_progress, {Phase::checking, 0, std::nullopt});
  auto updater = build_updater(settings, channel);
  if (!updater) return std::unexpected(updater.error());

  auto found = updater->check(stop);
  if (!found) {
    // A cancelled check ends the task with nullopt, which download_and_install_update does not
    // log.
    if (found.error().cancelled) return std::nullopt;
    return std::unexpected(updater_error(found.error().message));
  }
  // A reply with no newer release is an error here, unlike check_update, where it is an empty
  // answer.
  if (!*found) return std::unexpected(UpdateError{UpdateError::Kind::NoUpdateAvailable, {}});
  const Release& release = **found;

  log::info(log_targets::kUpdate, "Downloading update {}", release.version);
  // The count is atomic and the timestamp sits behind a mutex because the callback may run on
  // several threads.
  std::atomic<std::uint64_t> received{0};
  std::mutex last_mutex;
  // Starting from a clock reading means a stepping clock passes the 100 ms gate at the first
  // piece: start reads 100 ms, the first piece reads 200 ms, and the 100 ms difference is not
  // below the interval.
  auto last_record = clock();
  // The first record goes out before the package is requested, so its size is not known yet.
  serialize_update_progress(on_progress, {Phase::downloading, 0, std::nullopt});
  auto package = updater->download(
      release,
      [&](size_t length, std::optional<std::uint64_t> total) {
        // The running total is taken before the throttle check, so a skipped piece still counts
        // toward the next record sent.
        auto counted = received += length;
        std::lock_guard lock(last_mutex);
        auto now = clock();
        // With a clock that never moves, every piece is skipped and only the zero-byte record
        // above is ever sent.
        if (now - last_record < kProgressInterval) return;
        last_record = now;
        serialize_update_progress(on_progress, {Phase::downloading, counted, total});
      },
      [&] {
        serialize_update_progress(on_progress, {Phase::downloaded, 0, std::nullopt});
      },
      stop);
  if (!package) {
    if (package.error().cancelled) return std::nullopt;
    return std::unexpected(updater_error(package.error().message));
  }

  log::info(log_targets::kUpdate, "Update downloaded, installing");
  serialize_update_progress(on_progress, {Phase::installing, 0, std::nullopt});
  // Install takes no stop token, so once downloading is done the task runs to the end or fails
  // with an Updater error.
  auto installed = updater->install(std::move(*package));
  if (!installed) return std::unexpected(updater_error(installed.error().message));
  return UpdateResult{};
}

}  // namespace

std::string_view update_error_kind(UpdateError::Kind kind) { return kUpdateErrors.text(kind); }

Json serialize_update_error(const UpdateError& error) {
  // NoUpdateAvailable carries no text, so its record has only the kind.
  if (error.kind == UpdateError::Kind::NoUpdateAvailable) {
    return shared::error_record(update_error_kind(error.kind));
  }
  return shared::error_record(update_error_kind(error.kind), Json(error.message));
}

std::string debug_text(const UpdateResult& result) {
  if (result) return "Ok(())";
  const auto& error = result.error();
  if (error.kind == UpdateError::Kind::NoUpdateAvailable) return "Err(NoUpdateAvailable)";
  return fmt::format("Err({}({}))", update_error_kind(error.kind), debug_quoted(error.message));
}

Json update_info_to_json(const UpdateInfo& info) {
  Json out = Json::object();
  out["version"] = info.version;
  out["date"] = info.date ? Json(*info.date) : Json();
  out["notes"] = info.notes ? Json(*info.notes) : Json();
  out["downloadUrl"] = info.download_url;
  return out;
}

Json update_progress_to_json(const UpdateProgress& progress) {
  using Phase = UpdateProgress::Phase;
  switch (progress.phase) {
    case Phase::checking:
      return Json{{"phase", "checking"}};
    case Phase::downloading: {
      Json out{{"phase", "downloading"}, {"downloaded", progress.downloaded}};
      out["total"] = progress.total ? Json(*progress.total) : Json();
      return out;
    }
    case Phase::downloaded:
      return Json{{"phase", "downloaded"}};
    case Phase::installing:
      return Json{{"phase", "installing"}};
  }
  // Reached only for a phase value outside the four named ones.
  return Json();
}

void serialize_update_progress(const shell::Channel& channel, const UpdateProgress& progress) {
  channel.send(update_progress_to_json(progress));
}

std::string update_endpoint(std::string_view base, config::UpdateChannel channel) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // Each `{{{{` in the fmt format string prints as `{{`, leaving the placeholders `{{target}}`,
  // `{{arch}}` and `{{current_version}}` for the updater to fill.
  return fmt::format("{}/v1/{}/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}", base,
                     config::update_channel_text(channel));
}

std::expected<Updater, UpdateError> build_updater(const UpdaterSettings& settings,
                                                  config::UpdateChannel channel) {
  auto base = env_base();
  if (!base) base = http::endpoint("update", settings.base_url);
  auto endpoint = update_endpoint(*base, channel);
  // The endpoint is parsed first so a relative or malformed base becomes a UrlParse error with the
  // parser's text; for example an empty base gives "/v1/stable/..." and fails as relative.
  auto url = http::parse_absolute_url(endpoint);
  if (!url) return std::unexpected(UpdateError{UpdateError::Kind::UrlParse, url.error()});
  // Rules the parser accepts but Updater::build refuses, such as an http scheme in the tests, come
  // back as Updater errors.
  auto updater = Updater::build(settings, std::move(endpoint));
  if (!updater) return std::unexpected(updater_error(updater.error().message));
  return std::move(*updater);
}

std::expected<std::optional<UpdateInfo>, UpdateError> check_update(const UpdaterSettings& settings,
                                                                   config::UpdateChannel channel) {
  auto updater = build_updater(settings, channel);
  if (!updater) return std::unexpected(updater.error());
  // An empty stop token means this check cannot be cancelled.
  auto found = updater->check({});
  if (!found) return std::unexpected(updater_error(found.error().message));
  if (!*found) return std::nullopt;
  const Release& release = **found;
  return UpdateInfo{release.version, release.date, release.notes, release.url};
}

std::optional<UpdateResult> download_and_install_update(const UpdaterSettings& settings,
                                                        config::UpdateChannel channel,
                                                        const shell::Channel& on_progress,
                                                        std::stop_token stop,
                                                        const SteadyClock& clock) {
  auto result = run_download(settings, channel, on_progress, stop, clock);
  // Only finished runs are logged; a cancelled run returns nullopt without a log line.
  if (result) log::info(log_targets::kUpdate, "Update task finished: {}", debug_text(*result));
  return result;
}

}  // namespace brask::update
