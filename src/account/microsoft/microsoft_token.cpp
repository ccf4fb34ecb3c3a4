/*
 * Sends the identity platform's form requests: requesting a device code, polling it, redeeming an
 * authorization code and refreshing a token. Every request goes through `post_form`, which posts a
 * form-encoded body to the identity platform, reads the reply whatever its status, turns transport
 * failures into `Network` errors and refuses web pages that come with a success status. The
 * callers then judge the reply: an error status becomes an `http_response` error carrying its
 * status and body, unreadable JSON becomes `JsonParse`, and `token_pair` requires both tokens.
 */
#include "account/microsoft/microsoft_token.hpp"

#include <algorithm>

#include "account/microsoft/microsoft_services.hpp"
#include "http/reply.hpp"
#include "http/url.hpp"
#include "shared/strict_json.hpp"

namespace brask::account::microsoft {
namespace {

using Kind = AccountError::Kind;

// The fixed pieces of the bodies stand as the identity platform expects them byte for byte
// (the device-code request's scope keeps its plain space); values that vary are
// percent-encoded, since tokens and codes may hold "+", "&", "=" or "%".
constexpr std::string_view kScopeEncoded = "&scope=XboxLive.signin%20offline_access";

// The client id is percent-encoded like the other varying values, since a changed setting may hold
// reserved characters.
std::string client_field() { return "client_id=" + http::percent_encode(client_id()); }

std::expected<http::HttpResponse, AccountError> post_form(std::string_view path, std::string body,
                                                          std::stop_token stop) {
  auto reply =
      http::send_for_text(http::HttpRequest::post(service_url(kIdentityPlatform, path))
                              .with_body(std::move(body), "application/x-www-form-urlencoded")
                              .with_stop(std::move(stop)),
                          kSignInReply);
  // The request could not be made or read at all; the HTTP error's message becomes a `Network`
  // error.
  if (!reply) return std::unexpected(network_error(reply.error()));
  // A web page with a success status is not the identity platform's answer but a network's
  // sign-in page standing in for it: named as such, not as JSON that failed to read. Error
  // statuses keep their own report with the body.
  if (reply->is_success()) {
    if (auto fault = http::document_fault(*reply)) return std::unexpected(network_error(*fault));
  }
  return std::move(*reply);
}

std::uint16_t status_of(const http::HttpResponse& reply) {
  // Clamps the status into 0 to 65535 before narrowing, so that an out-of-range value cannot wrap;
  // for example, 70000 becomes 65535.
  return static_cast<std::uint16_t>(std::clamp(reply.status, 0L, 65535L));
}

std::expected<SortedJson, AccountError> parse_json(std::string_view text) {
  auto value = shared::read_json_text<SortedJson>(text);
  if (!value)
    return std::unexpected(AccountError::with_text(Kind::JsonParse, value.error().text()));
  return std::move(*value);
}

// Returns a pointer into `value`, valid only while `value` lives. It is null when `value` is not
// an object or when the key is absent or not a string.
const std::string* string_at(const SortedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The token pair of a redemption or refresh reply; "access_token" is judged first.
std::expected<GetAccessTokenResult, AccountError> token_pair(
    std::expected<http::HttpResponse, AccountError> reply) {
  // Because the access token is checked first, a reply that lacks both tokens reports
  // "access_token".
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto value = read_token_response(*reply);
  if (!value) return std::unexpected(std::move(value.error()));
  const std::string* access = string_at(*value, "access_token");
  if (!access) {
    return std::unexpected(
        AccountError::with_text(Kind::MicrosoftResponseMissingKey, "access_token"));
  }
  const std::string* refresh = string_at(*value, "refresh_token");
  if (!refresh) {
    return std::unexpected(
        AccountError::with_text(Kind::MicrosoftResponseMissingKey, "refresh_token"));
  }
  return GetAccessTokenResult{*access, *refresh};
}

}  // namespace

AccountError network_error(const http::HttpError& error) {
  return AccountError::with_text(Kind::Network, error.message);
}

std::expected<SortedJson, AccountError> read_token_response(const http::HttpResponse& reply) {
  if (!reply.is_success()) {
    return std::unexpected(AccountError::http_response(status_of(reply), reply.body));
  }
  return parse_json(reply.body);
}

std::expected<DeviceCodeResponse, AccountError> request_device_code(std::stop_token stop) {
  auto reply = post_form(kDeviceCodePath, client_field() + "&scope=XboxLive.signin offline_access",
                         std::move(stop));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // An error status fails here before the body is read as a device-code reply.
  if (!reply->is_success()) {
    return std::unexpected(AccountError::http_response(status_of(*reply), reply->body));
  }
  auto response = shared::read_json_text<DeviceCodeResponse>(reply->body);
  if (!response) {
    return std::unexpected(AccountError::with_text(Kind::JsonParse, response.error().text()));
  }
  return std::move(*response);
}

std::expected<DeviceCodePollResult, AccountError> poll_device_code(std::string_view device_code,
                                                                   std::stop_token stop) {
  auto reply = post_form(kTokenPath,
                         "grant_type=urn:ietf:params:oauth:grant-type:device_code&" +
                             client_field() + "&device_code=" + http::percent_encode(device_code),
                         std::move(stop));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The "error" field is checked before the status, since the device flow answers pending or
  // declined polls, such as "authorization_pending", with an error status. Any reply with a string
  // "error" becomes a poll result carrying that text, not a failure.
  auto value = shared::read_json_text<SortedJson>(reply->body);
  if (value) {
    if (const std::string* error = string_at(*value, "error")) {
      return DeviceCodePollResult{*error, std::nullopt, std::nullopt, std::nullopt};
    }
  }
  if (!reply->is_success()) {
    return std::unexpected(AccountError::http_response(status_of(*reply), reply->body));
  }
  if (!value)
    return std::unexpected(AccountError::with_text(Kind::JsonParse, value.error().text()));
  // On success, each token is optional, and `expires_in` is taken only when it is an unsigned
  // integer; a negative or fractional value leaves it empty.
  DeviceCodePollResult result{"success", std::nullopt, std::nullopt, std::nullopt};
  if (const std::string* access = string_at(*value, "access_token")) result.access_token = *access;
  if (const std::string* refresh = string_at(*value, "refresh_token")) {
    result.refresh_token = *refresh;
  }
  if (value->is_object()) {
    auto expires = value->find("expires_in");
    if (expires != value->end() && expires->is_number_unsigned()) {
      result.expires_in = expires->get<std::uint64_t>();
    }
  }
  return result;
}

std::expected<GetAccessTokenResult, AccountError> redeem_authorization_code(
    std::string_view code, std::optional<std::string_view> code_verifier, std::stop_token stop) {
  std::string body = client_field() +
                     "&grant_type=authorization_code&code=" + http::percent_encode(code) +
                     "&redirect_uri=" + std::string(kRedirectUri) + std::string(kScopeEncoded);
  // The verifier is appended only when the caller has one, as the browser sign-in does; the
  // single-step redemption command passes none.
  if (code_verifier) body += "&code_verifier=" + http::percent_encode(*code_verifier);
  return token_pair(post_form(kTokenPath, std::move(body), std::move(stop)));
}

std::expected<GetAccessTokenResult, AccountError> refresh_access_token(
    std::string_view refresh_token, std::stop_token stop) {
  // The refresh repeats the redirect address and the encoded scope alongside the percent-encoded
  // refresh token.
  std::string body = client_field() + "&grant_type=refresh_token&refresh_token=" +
                     http::percent_encode(refresh_token) +
                     "&redirect_uri=" + std::string(kRedirectUri) + std::string(kScopeEncoded);
  return token_pair(post_form(kTokenPath, std::move(body), std::move(stop)));
}

}  // namespace brask::account::microsoft
