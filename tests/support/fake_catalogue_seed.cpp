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

std::string hex_digest(shared::DigestKind kind, std::string_view bytes) {
  shared::Digest digest(kind);
  digest.update(bytes);
  return digest.finish_hex();
}

// CurseForge's fingerprint of a file, written here apart from the launcher's: MurmurHash2 with
// seed 1 over the bytes that are not white space (9, 10, 13, 32), its length counted after.
std::uint32_t curseforge_fingerprint_of(std::string_view bytes) {
  std::string kept;
  for (char c : bytes) {
    if (c != 9 && c != 10 && c != 13 && c != 32) kept.push_back(c);
  }
  constexpr std::uint32_t m = 0x5bd1e995;
  std::uint32_t h = 1 ^ static_cast<std::uint32_t>(kept.size());
  auto byte = [&](size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(kept[i]));
  };
  size_t i = 0;
  for (; i + 4 <= kept.size(); i += 4) {
    std::uint32_t k = byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = h * m ^ k;
  }
  switch (kept.size() - i) {
    case 3:
      h ^= byte(i + 2) << 16;
      [[fallthrough]];
    case 2:
      h ^= byte(i + 1) << 8;
      [[fallthrough]];
    case 1:
      h ^= byte(i);
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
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
    std::string sha512 =
        hex_digest(shared::DigestKind::Sha512, content ? *content : "project:" + id);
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
    auto content = content_of(entry);
    auto fingerprint = static_cast<std::uint32_t>(file_id);
    std::string sha1;
    if (content) {
      fingerprint = curseforge_fingerprint_of(*content);
      sha1 = hex_digest(shared::DigestKind::Sha1, *content);
    }
    FakeCurseforgeFile file{
        mod_id,
        file_id,
        text(entry, "name", fmt::format("Mod {}", mod_id)),
        text(entry, "summary"),
        text(entry, "logo_url"),
        texts(entry, "authors"),
        text(entry, "display_name", fmt::format("mod-{}.jar", mod_id)),
        serve_file(catalogue, fmt::format("cf-{}", file_id), content.value_or("")),
        texts(entry, "game_versions"),
        std::move(sha1),
        content ? content->size() : 0};
    catalogue.add_curseforge_file(entry.value("fingerprint", fingerprint), std::move(file));
  }
  for (const auto& reply : seed.value("replies", Json::array())) {
    catalogue.http().on(text(reply, "method", "GET"), reply.at("path").get<std::string>(),
                        FakeReply::json(reply.at("json"), reply.value("status", 200)));
  }
}

}  // namespace brask::testing
