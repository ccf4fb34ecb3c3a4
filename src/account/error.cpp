#include "account/error.hpp"

#include <fmt/format.h>

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::account {
namespace {

enum class Payload {
  None,   // no "message"
  Fixed,  // no data, yet its fixed text goes out as "message"
  Text,   // the carried text
  Uuid,   // AccountNotfound
  Http,   // HttpResponse
};

struct VariantText {
  std::string_view name;
  // The display text of a variant without data, or the prefix of its payload.
  std::string_view text;
  Payload payload;
};

constexpr std::array<VariantText, 19> kVariants = {{
    {"LoginInProgress", "Another login task is already running", Payload::None},
    {"Io", "", Payload::Text},
    {"UrlParse", "", Payload::Text},
    {"InvalidBaseUrl", "URL cannot be used as a base URL", Payload::Fixed},
    {"JsonParse", "", Payload::Text},
    {"ToStr", "a header value is not visible text", Payload::Fixed},
    {"Network", "", Payload::Text},
    {"AccountNotfound", "Account not found: ", Payload::Uuid},
    {"ProfileUnavailable", "This profile is no longer available", Payload::None},
    {"MicrosoftResponseMissingKey", "", Payload::Text},
    {"InvalidALIResponse",
     "Unable to parse yggdrasil server api location, please ask your server for help",
     Payload::None},
    {"YggdrasilTextureParseError", "Unable to parse texture", Payload::None},
    {"Base64DecodeError", "", Payload::Text},
    {"DeviceCodeExpired", "The device code has expired, please try again", Payload::None},
    {"AuthorizationDeclined", "The authorization was declined", Payload::None},
    {"BadVerificationCode", "Invalid device code, please try again", Payload::None},
    {"HttpResponse", "HTTP request failed with status ", Payload::Http},
    {"Aborted", "", Payload::Text},
    {"InvalidLoginCallback",
     "This sign-in reply does not belong to the sign-in started here, please sign in again",
     Payload::None},
}};

const VariantText& variant(AccountError::Kind kind) { return kVariants[static_cast<size_t>(kind)]; }

}  // namespace

AccountError AccountError::io(const std::error_code& ec) {
  return with_text(Kind::Io, shared::os_error_text(ec));
}

std::string_view AccountError::kind_name() const { return variant(kind).name; }

std::string AccountError::display() const {
  const VariantText& v = variant(kind);
  switch (v.payload) {
    case Payload::None:
    case Payload::Fixed:
      return std::string(v.text);
    case Payload::Text:
      return message;
    case Payload::Uuid:
      return std::string(v.text) + account.to_string();
    case Payload::Http:
      break;
  }
  return fmt::format("{}{}: {}", v.text, status, message);
}

Json AccountError::to_record() const {
  const VariantText& v = variant(kind);
  switch (v.payload) {
    case Payload::None:
      return shared::error_record(kind_name());
    case Payload::Fixed:
      return shared::error_record(kind_name(), Json(v.text));
    case Payload::Text:
      return shared::error_record(kind_name(), Json(message));
    case Payload::Uuid:
      return shared::error_record(kind_name(), Json(account.to_string()));
    case Payload::Http:
      break;
  }
  Json http = Json::object();
  http["status"] = status;
  http["body"] = message;
  return shared::error_record(kind_name(), std::move(http));
}

}  // namespace brask::account
