// What a seed document makes the fake catalogues know: projects of both catalogues, the files
// behind them, and fixed replies for chosen paths.
#include <fmt/format.h>

#include <optional>

#include "shared/base64.hpp"
#include "shared/digest.hpp"
#include "support/fake_catalogue.hpp"

namespace brask::testing {
namespace {

std::vector<std::string> texts(const Json& entry, const char* key) {
  std::vector<std::string> out;
  if (entry.contains(key)) {
    for (const auto& item : entry.at(key)) out.push_back(item.get<std::string>());
  }
  return out;
}

std::string text(const Json& entry, const char* key, std::string fallback = {}) {
  return entry.contains(key) ? entry.at(key).get<std::string>() : std::move(fallback);
}

// A file's bytes: "content" as text, or "content_base64".
std::optional<std::string> content_of(const Json& entry) {
  if (entry.contains("content_base64")) {
    return shared::base64_decode(entry.at("content_base64").get<std::string>());
  }
  if (entry.contains("content")) return entry.at("content").get<std::string>();
  return std::nullopt;
}

std::string sha512_of(std::string_view bytes) {
  shared::Digest digest(shared::DigestKind::Sha512);
  digest.update(bytes);
  return digest.finish_hex();
}

// Serves `content` at "/files/<name>" and returns its address.
std::string serve_file(FakeCatalogue& catalogue, const std::string& name,
                       const std::string& content) {
  std::string path = "/files/" + name;
  FakeReply reply;
  reply.body = content;
  catalogue.http().on("GET", path, reply);
  return catalogue.http().url(path);
}

}  // namespace

void seed_fake_catalogue(FakeCatalogue& catalogue, const Json& seed) {
  for (const auto& entry : seed.value("modrinth", Json::array())) {
    std::string id = text(entry, "project_id");
    // A project's file is its content when the seed gives one; otherwise it is named by the
    // digest of its id and cannot be fetched.
    auto content = content_of(entry);
    std::string sha512 = sha512_of(content ? *content : "project:" + id);
    catalogue.add_modrinth_file(
        sha512,
        {id, text(entry, "version_id", "V" + id), text(entry, "title", id),
         text(entry, "description"), text(entry, "icon_url"), text(entry, "team"),
         texts(entry, "members"), text(entry, "version_number", "1.0.0"), texts(entry, "loaders"),
         texts(entry, "game_versions"), serve_file(catalogue, sha512, content.value_or(""))});
  }
  for (const auto& entry : seed.value("curseforge", Json::array())) {
    auto mod_id = entry.at("mod_id").get<std::int64_t>();
    auto file_id = entry.value("file_id", mod_id * 10);
    catalogue.add_curseforge_file(
        entry.value("fingerprint", static_cast<std::uint32_t>(file_id)),
        {mod_id, file_id, text(entry, "name", fmt::format("Mod {}", mod_id)),
         text(entry, "summary"), text(entry, "logo_url"), texts(entry, "authors"),
         text(entry, "display_name", fmt::format("mod-{}.jar", mod_id)),
         serve_file(catalogue, fmt::format("cf-{}", file_id), content_of(entry).value_or("")),
         texts(entry, "game_versions")});
  }
  for (const auto& reply : seed.value("replies", Json::array())) {
    catalogue.http().on(text(reply, "method", "GET"), reply.at("path").get<std::string>(),
                        FakeReply::json(reply.at("json"), reply.value("status", 200)));
  }
}

}  // namespace brask::testing
