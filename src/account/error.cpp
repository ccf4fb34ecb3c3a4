#include "account/error.hpp"

#include <fmt/format.h>

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::account {
namespace {

using shared::ErrorVariant;

// AccountNotfound carries the key's text, HttpResponse its own record (`to_record`).
constexpr std::array<ErrorVariant, 19> kVariants = {{
    {"LoginInProgress", "Another login task is already running", false},
    {"Io", "", true},
    {"UrlParse", "", true},
    ErrorVariant::with_fixed_message("InvalidBaseUrl", "URL cannot be used as a base URL"),
    {"JsonParse", "", true},
    ErrorVariant::with_fixed_message("ToStr", "a header value is not visible text"),
    {"Network", "", true},
    {"AccountNotfound", "Account not found: ", true},
    {"ProfileUnavailable", "This profile is no longer available", false},
    {"MicrosoftResponseMissingKey", "", true},
    {"InvalidALIResponse",
     "Unable to parse yggdrasil server api location, please ask your server for help", false},
    {"YggdrasilTextureParseError", "Unable to parse texture", false},
    {"Base64DecodeError", "", true},
    {"DeviceCodeExpired", "The device code has expired, please try again", false},
    {"AuthorizationDeclined", "The authorization was declined", false},
    {"BadVerificationCode", "Invalid device code, please try again", false},
    {"HttpResponse", "HTTP request failed with status ", true},
    {"Aborted", "", true},
    {"InvalidLoginCallback",
     "This sign-in reply does not belong to the sign-in started here, please sign in again", false},
}};

const ErrorVariant& variant(AccountError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

// The payload of a variant that carries one, as its display text shows it after the prefix.
std::string payload_text(const AccountError& error) {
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

AccountError AccountError::io(const std::error_code& ec) {
  return with_text(Kind::Io, shared::os_error_text(ec));
}

std::string_view AccountError::kind_name() const { return variant(kind).name; }

std::string AccountError::display() const { return variant(kind).display(payload_text(*this)); }

Json AccountError::to_record() const {
  if (kind == Kind::HttpResponse) {
    Json http = Json::object();
    http["status"] = status;
    http["body"] = message;
    return shared::error_record(kind_name(), std::move(http));
  }
  return variant(kind).record(payload_text(*this));
}

}  // namespace brask::account
