/*
 * Fetches the Forge and NeoForge version lists from their Maven repositories and puts each Forge
 * list newest first. forge_version_key splits a version text at "." and "-", and to_part turns
 * each all-digit part into a number. sort_forge_versions builds each key once, sorts indices by
 * those keys and then moves each string once into its new place. fetch_neoforge_versions reads two
 * listings through one helper, which checks that the reply is JSON before it reads the "versions"
 * member.
 */
#include "install/maven_versions.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <tuple>

#include "install/services.hpp"
#include "shared/strict_json.hpp"

namespace brask::install {
// The "versions" member of a repository's version listing.
struct MavenVersionList {
  std::vector<std::string> versions;
};
}  // namespace brask::install

namespace brask::shared {

// Lets the strict JSON reader fill a MavenVersionList from a record (as_array is false) whose one
// known member, "versions", fills the vector.
template <>
struct Record<install::MavenVersionList> {
  static constexpr std::string_view name = "MavenVersionList";
  static constexpr bool as_array = false;
  static auto fields(install::MavenVersionList& v) {
    return std::tuple{field("versions", v.versions)};
  }
};

}  // namespace brask::shared

namespace brask::install {
namespace {

// An empty text passes the all-digits test and gives 0, but forge_version_key never passes an
// empty part.
ForgeVersionPart to_part(const std::string& text) {
  bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return text;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Stops before value * 10 + digit would pass the 64-bit maximum and gives the maximum instead;
    // twenty nines, for example, give kMax, so every larger number ties with it.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<std::vector<std::string>, InstallError> fetch_maven_version_list(
    std::string_view path, std::stop_token stop) {
  auto url = service_url(kNeoforgeMaven, path);
  auto reply = get_reply(url, std::move(stop));
  if (!reply) return std::unexpected(InstallError::network(reply.error().message));
  auto document = shared::JsonDocument::parse(reply->body);
  // A body that is not one complete JSON value counts as a network decode error naming the reply's
  // url; only JSON without a readable "versions" list becomes JsonParse below.
  if (document.trailing() || !document.root().to_value()) {
    return std::unexpected(InstallError::network(http::http_decode_error(reply->url).message));
  }
  auto list = shared::read_json<MavenVersionList>(document.root());
  if (!list) return std::unexpected(InstallError::json_parse(list.error().text()));
  return std::move(list->versions);
}

}  // namespace

std::vector<ForgeVersionPart> forge_version_key(std::string_view version) {
  std::vector<ForgeVersionPart> parts;
  std::string buffer;
  auto end_part = [&] {
    if (!buffer.empty()) parts.push_back(to_part(buffer));
    buffer.clear();
  };
  for (char c : version) {
    if (c == '-' || c == '.') {
      end_part();
    } else {
      buffer += c;
    }
  }
  end_part();
  return parts;
}

bool version_key_less(const std::vector<ForgeVersionPart>& a,
                      const std::vector<ForgeVersionPart>& b) {
  // std::variant orders by alternative first (numbers below texts), then by value; texts
  // compare as unsigned bytes, and a proper prefix is below.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void sort_forge_versions(std::vector<std::string>& versions) {
  if (versions.size() < 2) return;
  std::vector<std::vector<ForgeVersionPart>> keys;
  keys.reserve(versions.size());
  for (const auto& v : versions) keys.push_back(forge_version_key(v));
  // Indices are sorted so that each key is built only once. The comparator swaps its arguments,
  // giving newest first, and stable_sort keeps equal keys in their input order. For example,
  // "1.20-47.2.0" and "1.20-47.10.0" give keys 1,20,47,2,0 and 1,20,47,10,0, so 47.10.0 comes
  // first.
  std::vector<size_t> order(versions.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return version_key_less(keys[b], keys[a]); });
  std::vector<std::string> sorted;
  sorted.reserve(versions.size());
  for (size_t i : order) sorted.push_back(std::move(versions[i]));
  versions = std::move(sorted);
}

std::expected<ForgeVersions, InstallError> fetch_forge_versions(std::stop_token stop) {
  auto versions =
      fetch_record<ForgeVersions>(service_url(kForgeMaven, kForgeMetadataPath), std::move(stop));
  if (versions) {
    // Each game version's list is sorted on its own; the map's keys keep std::map order.
    for (auto& [game, list] : *versions) sort_forge_versions(list);
  }
  return versions;
}

std::expected<std::vector<std::string>, InstallError> fetch_neoforge_versions(
    std::stop_token stop) {
  // The legacy listing is fetched first, and either failure returns that error with no partial
  // list; the legacy entries are then moved after the current ones.
  auto legacy = fetch_maven_version_list(kNeoforgeLegacyVersionsPath, stop);
  if (!legacy) return legacy;
  auto current = fetch_maven_version_list(kNeoforgeVersionsPath, stop);
  if (!current) return current;
  current->insert(current->end(), std::make_move_iterator(legacy->begin()),
                  std::make_move_iterator(legacy->end()));
  return current;
}

}  // namespace brask::install
