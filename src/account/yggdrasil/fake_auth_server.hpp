#pragma once

// An authentication server on 127.0.0.1 for the tests of its client and commands: sign-in of
// one user, refresh, validation and invalidation below "/api/authserver", the session server's
// profiles, and pictures.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base64.hpp"
#include "shared/json.hpp"
#include "support/fake_http.hpp"

namespace brask::account::yggdrasil::fakes {

using testing::FakeHttp;
using testing::FakeReply;
using testing::FakeRequest;

// A "textures" property value: the document in Base64.
inline std::string encode_document(const SortedJson& document) {
  return shared::base64_encode(document.dump());
}

// The document of a "textures" property as servers write it; `textures` maps texture names to
// {"url", "metadata"?}.
inline SortedJson textures_document(std::string_view id, std::string_view name,
                                    SortedJson textures) {
  return SortedJson{{"timestamp", 1700000000000},
                    {"profileId", id},
                    {"profileName", name},
                    {"textures", std::move(textures)}};
}

inline Json property(std::string name, std::string value,
                     std::optional<std::string> signature = "c2lnbmF0dXJl") {
  return Json{{"name", std::move(name)},
              {"value", std::move(value)},
              {"signature", signature ? Json(*signature) : Json()}};
}

// {"id", "name"} with "properties" when given.
inline Json profile(std::string_view id, std::string_view name, Json properties = nullptr) {
  Json p = {{"id", id}, {"name", name}};
  if (!properties.is_null()) p["properties"] = std::move(properties);
  return p;
}

// Holds the first `count` requests that pass until all of them have arrived (or a few seconds
// went by): a client that keeps fewer requests open at once than `count` shows as a lower
// high-water mark at the server, one that keeps more as a higher one.
class Gate {
 public:
  explicit Gate(size_t count) : count_(count) {}
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return arrived_ >= count_; });
  }

 private:
  size_t count_;
  size_t arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

class FakeAuthServer {
 public:
  static constexpr std::string_view kAccessToken = "access-1";
  static constexpr std::string_view kClientToken = "client-1";
  static constexpr std::string_view kRefreshedToken = "access-2";

  FakeAuthServer() {
    http_.on("POST", "/api/authserver/refresh", [](const FakeRequest& r) {
      Json body = Json::parse(r.body);
      Json reply = {{"accessToken", kRefreshedToken}, {"clientToken", body["clientToken"]}};
      if (!body["selectedProfile"].is_null()) reply["selectedProfile"] = body["selectedProfile"];
      return FakeReply::json(reply);
    });
    http_.on("POST", "/api/authserver/validate", [](const FakeRequest& r) {
      return Json::parse(r.body)["accessToken"] == kAccessToken ? FakeReply::status_only(204)
                                                                : forbidden();
    });
    http_.on("POST", "/api/authserver/invalidate", FakeReply::status_only(204));
  }

  FakeHttp& http() { return http_; }
  std::string api_root() const { return http_.url("/api"); }
  std::string url(std::string_view path) const { return http_.url(path); }

  static std::string profile_path(std::string_view id) {
    return "/api/sessionserver/session/minecraft/profile/" + std::string(id);
  }

  // The session server's answer for the profile `id` (32 hex digits).
  void serve_profile(std::string_view id, std::string_view name, Json properties = nullptr) {
    http_.on("GET", profile_path(id), FakeReply::json(profile(id, name, std::move(properties))));
  }

  // Signs in `username` with `password`, offering `available` (a list of profiles) and the
  // selected one when given; anything else is refused as servers refuse it.
  void accept(std::string username, std::string password, Json available, Json selected = nullptr) {
    http_.on("POST", "/api/authserver/authenticate", [=](const FakeRequest& r) {
      Json body = Json::parse(r.body);
      if (body["username"] != username || body["password"] != password) return forbidden();
      Json reply = {{"accessToken", kAccessToken},
                    {"clientToken", kClientToken},
                    {"availableProfiles", available}};
      if (!selected.is_null()) reply["selectedProfile"] = selected;
      return FakeReply::json(reply);
    });
  }

  static FakeReply forbidden() {
    return FakeReply::json({{"error", "ForbiddenOperationException"},
                            {"errorMessage", "Invalid credentials. Invalid username or password."}},
                           403);
  }

 private:
  FakeHttp http_;
};

}  // namespace brask::account::yggdrasil::fakes
