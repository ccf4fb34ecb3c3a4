// An authentication server as a program, for the browser tests: prints its API root on its first
// line and serves until SIGINT or SIGTERM (or, with --until-eof, the end of its standard input).
//   brask_fake_auth_server [--user NAME] [--password TEXT] [--profiles N] [--select]
//                          [--server-name NAME] [--skin PNG] [--refuse-refresh]
//                          [--request-log FILE] [--until-eof]
// It signs in NAME ("player@example.org") with TEXT ("secret") and offers N profiles (1 to 4,
// default 2) named Ash, Birch, Cedar and Dune, none selected unless --select picks the first;
// each profile's "textures" property names a skin on this server (--skin serves that picture).
// The API root answers the server's metadata with the name given ("Fake Skin Site"). It takes
// only the token it hands out at sign-in and refreshes any other, or, with --refuse-refresh,
// refuses every refresh as a server refuses a token it has revoked.
#include <filesystem>
#include <iostream>
#include <string>

#include "account/yggdrasil/fake_auth_server.hpp"
#include "support/service_program.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace brask::testing;
using namespace brask::account::yggdrasil::fakes;
using brask::Json;
using brask::SortedJson;

int usage() {
  std::cerr << "usage: brask_fake_auth_server [--user NAME] [--password TEXT] [--profiles N]\n"
               "         [--select] [--server-name NAME] [--skin PNG] [--refuse-refresh]\n"
               "         [--request-log FILE] [--until-eof]\n";
  return 2;
}

// What `serve_until_stopped` asks of the services; the launcher reaches this server by the API
// root the user types, so there are no endpoints to write.
struct Services {
  FakeAuthServer& server;
  std::string base_url() const { return server.api_root(); }
  void write_endpoints(const std::filesystem::path&) const {}
  std::vector<FakeRequest> requests() const { return server.http().requests(); }
};

struct Character {
  const char* id;
  const char* name;
};
constexpr Character kCharacters[] = {{"3c1b7f2e9a4d4e0b8f6a2d5c7e9b1a3f", "Ash"},
                                     {"5d2e8a1f0b3c4d6e9a7b8c0d1e2f3a4b", "Birch"},
                                     {"7e3f9b2a1c4d5e6f8a9b0c1d2e3f4a5b", "Cedar"},
                                     {"9f4a0c3b2d5e6f7a8b9c0d1e2f3a4b5c", "Dune"}};

}  // namespace

int main(int argc, char** argv) {
  ServiceOptions service;
  std::string user = "player@example.org";
  std::string password = "secret";
  std::string server_name = "Fake Skin Site";
  std::size_t count = 2;
  bool select = false;
  bool refuse_refresh = false;
  std::filesystem::path skin;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (take_service_option(argc, argv, i, service)) continue;
    if (arg == "--user" && has_value) {
      user = argv[++i];
    } else if (arg == "--password" && has_value) {
      password = argv[++i];
    } else if (arg == "--profiles" && has_value) {
      count = std::stoul(argv[++i]);
    } else if (arg == "--select") {
      select = true;
    } else if (arg == "--refuse-refresh") {
      refuse_refresh = true;
    } else if (arg == "--server-name" && has_value) {
      server_name = argv[++i];
    } else if (arg == "--skin" && has_value) {
      skin = argv[++i];
    } else {
      return usage();
    }
  }
  if (service.tls || !service.endpoints_into.empty() || count < 1 || count > 4) return usage();
  block_stop_signals();
  FakeAuthServer server;
  auto& http = server.http();
  http.on("GET", "/api",
          FakeReply::json({{"meta", {{"serverName", server_name}}},
                           {"skinDomains", Json::array({"127.0.0.1"})},
                           {"signaturePublickey", ""}}));
  Json available = Json::array();
  for (std::size_t n = 0; n < count; ++n) {
    const auto& c = kCharacters[n];
    std::string picture = "/textures/" + std::string(c.name) + ".png";
    if (!skin.empty()) http.on("GET", picture, FakeReply::text(read_text(skin)));
    SortedJson textures = {{"SKIN", {{"url", server.url(picture)}}}};
    std::string value = encode_document(textures_document(c.id, c.name, textures));
    server.serve_profile(c.id, c.name, Json::array({property("textures", value)}));
    available.push_back(profile(c.id, c.name));
  }
  server.accept(user, password, available, select ? available[0] : Json());
  if (refuse_refresh) http.on("POST", "/api/authserver/refresh", FakeAuthServer::forbidden());
  Services services{server};
  return serve_until_stopped(services, service);
}
