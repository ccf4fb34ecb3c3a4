#pragma once

// The two mod catalogues, faked on 127.0.0.1 for the identification of installed mods and the
// catalogue commands: the catalogue mirror (its Modrinth part under "/mirror/modrinth", its
// CurseForge part under "/mirror/curseforge"), the official Modrinth API ("/modrinth-api") and the
// official CurseForge API ("/curseforge-api"), on one server that logs every request (method,
// path, query, headers, body). "endpoints.json" points the launcher at them.
//
// The catalogues know the files a test adds, or, with `know_every_file`, every file they are asked
// about, each as a project of its own named after its digest or fingerprint. Besides identifying
// files they answer the interface's browsing from what they know: Modrinth's searches, projects,
// dependencies and versions, CurseForge's searches, mods, featured mods, descriptions, files,
// changelogs and download addresses, and the mirror's translation service ("/mirror/translate").
// A test may script any path of the server to answer otherwise (`http().on(...)`), or have the
// catalogues refuse for a while as a busy service does (`refuse`).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"
#include "support/fake_http.hpp"

namespace brask::testing {

// What the fake Modrinth knows one file (by its SHA-512) as.
struct FakeModrinthFile {
  std::string project_id;
  std::string version_id;
  std::string title;
  std::string description;
  std::string icon_url;
  // Empty: the project names no team.
  std::string team;
  std::vector<std::string> members;
  std::string version_number;
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;
  std::string url;
};

// What the fake CurseForge knows one file (by its fingerprint) as.
struct FakeCurseforgeFile {
  std::int64_t mod_id = 0;
  std::int64_t file_id = 0;
  std::string name;
  std::string summary;
  std::string logo_url;
  std::vector<std::string> authors;
  std::string display_name;
  std::string download_url;
  std::vector<std::string> game_versions;
  // The file's SHA-1 and length as the catalogue lists them; empty: it lists neither.
  std::string sha1 = {};
  std::uint64_t length = 0;
};

struct FakeCatalogueOptions {
  bool tls = false;
  // Every answer waits this long.
  std::chrono::milliseconds latency{0};
  bool know_every_file = false;
  // The official CurseForge API answers 403 to a request without this key; empty: to none.
  std::string api_key;
  // The mirror's CurseForge part answers {"data": []} to everything, so the official API is asked.
  bool mirror_without_curseforge = false;
};

// A request as it reached the catalogues, and when.
struct FakeArrival {
  std::string target;
  std::chrono::steady_clock::time_point at;
};

class FakeCatalogue {
 public:
  // What a busy Modrinth answers: 429 with its JSON error body, its rate-limit headers and, when
  // given, `Retry-After` (seconds).
  static FakeReply modrinth_busy(std::optional<int> retry_after = std::nullopt);
  // What a busy CurseForge answers: 429 with a JSON error body and, when given, `Retry-After`.
  static FakeReply curseforge_busy(std::optional<int> retry_after = std::nullopt);

  explicit FakeCatalogue(FakeCatalogueOptions options = {});
  ~FakeCatalogue();
  FakeCatalogue(const FakeCatalogue&) = delete;
  FakeCatalogue& operator=(const FakeCatalogue&) = delete;

  void add_modrinth_file(std::string sha512, FakeModrinthFile file);
  void add_curseforge_file(std::uint32_t fingerprint, FakeCurseforgeFile file);

  // Requests whose path starts with `prefix` get `reply` instead of their answer: the next `times`
  // of them, or every one until `lift_refusals`. A refusal made earlier is served first.
  void refuse(std::string prefix, FakeReply reply, std::size_t times = 0);
  void lift_refusals();

  FakeHttp& http();
  std::string base_url() const;
  // "catalogue_mirror", "modrinth_api" or "curseforge_api".
  std::string endpoint(std::string_view name) const;
  // The three endpoints, "curseforge_api_key" when the official API wants one, and "ca_file"
  // under TLS.
  Json endpoints_json() const;
  // Writes "endpoints.json" (and under TLS the certificate authority beside it) into `data_root`,
  // creating it; returns the file.
  std::filesystem::path write_endpoints(const std::filesystem::path& data_root) const;
  // Writes "endpoints.json" into `dir` and points this process's endpoints at it.
  void use_in_process(const std::filesystem::path& dir) const;

  std::vector<FakeRequest> requests() const;
  // The requests whose path starts with `prefix` ("/mirror/curseforge/").
  std::vector<FakeRequest> requests_below(std::string_view prefix) const;
  // Every request the catalogues answered (those a test scripted with `http().on` left out), in
  // the order of arrival, with the time it arrived.
  std::vector<FakeArrival> arrivals() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes the catalogues know what a seed document lists (the browser tests write one):
//   {"modrinth": [{"project_id", "title", "description", "members", "loaders", "game_versions",
//                  "content" or "content_base64", ...}],
//    "curseforge": [{"mod_id", "file_id", "name", "summary", "authors", "game_versions",
//                    "display_name", "content" or "content_base64", ...}],
//    "replies": [{"method", "path", "json", "status"}]}
// A project's file is served at "/files/..." with its "content" (its Modrinth digest is the
// content's; on CurseForge it is known by its content's fingerprint and listed with its SHA-1
// and length, unless the entry gives a "fingerprint"); a reply is the fixed JSON answer of its
// path, over whatever the catalogues say.
void seed_fake_catalogue(FakeCatalogue& catalogue, const Json& seed);

}  // namespace brask::testing
