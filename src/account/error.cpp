/*
 * Gives each AccountError kind its record name, display text and JSON record from one table of
 * variants looked up by kind. payload_text picks what the error carries: the looked-up key, the
 * status and body, or the message. display and to_record hand that payload to the kind's variant.
 * HttpResponse alone builds its record by hand, so that its status and body stay separate fields.
 */
#include "account/error.hpp"

#include <fmt/format.h>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::account {
namespace {

using shared::ErrorVariant;

// AccountNotfound carries the key's text, HttpResponse its own record (`to_record`).
const ErrorVariant& variant(AccountError::Kind kind) {
  using Kind = AccountError::Kind;
  // The table is built once. Going by the test, a kind marked true shows its text as a prefix to
  // the payload and records the payload as "message". A kind marked false shows only its fixed
  // text and records only its kind.
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::LoginInProgress, {"LoginInProgress", "Another login task is already running", false}},
      {Kind::Io, {"Io", "", true}},
      {Kind::UrlParse, {"UrlParse", "", true}},
      {Kind::InvalidBaseUrl,
       ErrorVariant::with_fixed_message("InvalidBaseUrl", "URL cannot be used as a base URL")},
      {Kind::JsonParse, {"JsonParse", "", true}},
      {Kind::ToStr,
       ErrorVariant::with_fixed_message("ToStr", "a header value is not visible text")},
      {Kind::Network, {"Network", "", true}},
      {Kind::AccountNotfound, {"AccountNotfound", "Account not found: ", true}},
      {Kind::ProfileUnavailable,
       {"ProfileUnavailable", "This profile is no longer available", false}},
      {Kind::MicrosoftResponseMissingKey, {"MicrosoftResponseMissingKey", "", true}},
      {Kind::InvalidALIResponse,
       {"InvalidALIResponse",
        "Unable to parse yggdrasil server api location, please ask your server for help", false}},
      {Kind::YggdrasilTextureParseError,
       {"YggdrasilTextureParseError", "Unable to parse texture", false}},
      {Kind::Base64DecodeError, {"Base64DecodeError", "", true}},
      {Kind::DeviceCodeExpired,
       {"DeviceCodeExpired", "The device code has expired, please try again", false}},
      {Kind::AuthorizationDeclined,
       {"AuthorizationDeclined", "The authorization was declined", false}},
      {Kind::BadVerificationCode,
       {"BadVerificationCode", "Invalid device code, please try again", false}},
      {Kind::HttpResponse, {"HttpResponse", "HTTP request failed with status ", true}},
      {Kind::Aborted, {"Aborted", "", true}},
      {Kind::InvalidLoginCallback,
       {"InvalidLoginCallback",
        "This sign-in reply does not belong to the sign-in started here, please sign in again",
        false}},
  });
  return kVariants[kind];
}

// The payload of a variant that carries one, as its display text shows it after the prefix.
std::string payload_text(const AccountError& error) {
  // For example, http_response(502, "<html>bad gateway</html>") gives "502: <html>bad
  // gateway</html>", which display puts after "HTTP request failed with status ". A not_found key
  // gives the UUID's lower-case hyphenated text.
  switch (error.kind) {
    case AccountError::Kind::AccountNotfound:
      return error.account.to_string();
    case AccountError::Kind::HttpResponse:
      return fmt::format("{}: {}", error.status, error.message);
    default:
      return error.message;
  }
}

}  // namespace

// Carries only the OS text; per the test, permission_denied becomes "Permission denied (os error
// 13)".
AccountError AccountError::io(const std::error_code& ec) {
  return with_text(Kind::Io, shared::os_error_text(ec));
}

std::string_view AccountError::kind_name() const { return variant(kind).name; }

// The variant joins its text with the payload, as in "Account not found: " followed by the key.
std::string AccountError::display() const { return variant(kind).display(payload_text(*this)); }

Json AccountError::to_record() const {
  // Taken before payload_text, which would flatten status and body into one string; the record
  // nests {"status","body"} as its message instead.
  if (kind == Kind::HttpResponse) {
    Json http = Json::object();
    http["status"] = status;
    http["body"] = message;
    return shared::error_record(kind_name(), std::move(http));
  }
  return variant(kind).record(payload_text(*this));
}

}  // namespace brask::account
