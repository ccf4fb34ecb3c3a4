/*
 * Builds the catalogue paces and endpoints that lookups share, and turns request faults into
 * log-ready errors. Each pace is a shared object ending at one deadline. `unanswered` decides
 * whether a fault carries a message, and `warn_if_ran_out` logs a pace that ran out.
 */
#include "content/remote_lookup.hpp"

#include "content/log_targets.hpp"
#include "log/log.hpp"

namespace brask::content {

std::shared_ptr<http::CataloguePace> identification_pace() {
  return std::make_shared<http::CataloguePace>(std::chrono::steady_clock::now() +
                                               kIdentificationTime);
}

void CatalogueAccess::set_deadline(std::chrono::steady_clock::time_point deadline) {
  // Replaces the pointers instead of changing the paces, so copies of this access made earlier
  // keep the old paces and deadline.
  modrinth_pace = std::make_shared<http::CataloguePace>(deadline);
  curseforge_pace = std::make_shared<http::CataloguePace>(deadline);
}

std::unexpected<std::optional<std::string>> unanswered(const CatalogueAccess& access,
                                                       const http::CatalogueFault& fault) {
  using Cause = std::optional<std::string>;
  // No message when the request never went out or the stop was requested, so stopping is not
  // logged as a failure; otherwise the fault's error text is the cause.
  if (!fault.asked || access.stop.stop_requested()) return std::unexpected(Cause());
  return std::unexpected(Cause(fault.error.message));
}

void warn_if_ran_out(const CatalogueAccess& access, http::CataloguePace& pace,
                     std::string_view catalogue) {
  // The stop silences the warning, and the pace's own answer decides whether this caller is the
  // one to log.
  if (access.stop.stop_requested() || !pace.first_to_find_ran_out()) return;
  log::warn(log_targets::kInstalledMods,
            "Stopped asking {} about mods: the listing's time is up or {} asked to wait past it; "
            "the files left are asked next time",
            catalogue, catalogue);
}

CatalogueAccess CatalogueAccess::from_settings(std::stop_token stop) {
  return {modrinth::modrinth_endpoints(), curseforge::curseforge_endpoints(), std::move(stop)};
}

}  // namespace brask::content
