#pragma once

// The one error of the account component: the account files, the account commands and the
// sign-in flows fail with it, and the launch wraps it unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"
#include "shared/uuid.hpp"

namespace brask::account {

struct AccountError {
  // The names are the record's "kind"; the table in error.cpp names each kind.
  enum class Kind {
    LoginInProgress,
    Io,
    UrlParse,
    InvalidBaseUrl,
    JsonParse,
    ToStr,
    Network,
    AccountNotfound,  // spelt so
    ProfileUnavailable,
    MicrosoftResponseMissingKey,
    InvalidALIResponse,
    YggdrasilTextureParseError,
    Base64DecodeError,
    DeviceCodeExpired,
    AuthorizationDeclined,
    BadVerificationCode,
    HttpResponse,
    Aborted,
    // A browser sign-in's reply that does not belong to the sign-in the launcher started (its
    // state differs, or it came to another address): refused before any request.
    InvalidLoginCallback,
    kCount,
  };
  Kind kind = Kind::Io;
  // The wrapped error's own text, the text a variant carries, or the body of an HttpResponse.
  // Empty for the variants without payload.
  std::string message;
  shared::Uuid account;      // AccountNotfound: the key that was looked up
  std::uint16_t status = 0;  // HttpResponse

  // A variant without payload (also InvalidBaseUrl and ToStr, whose texts are fixed).
  static AccountError of(Kind kind) { return {kind, {}, {}, 0}; }
  // A variant that carries a text: a wrapped error's or its own.
  static AccountError with_text(Kind kind, std::string text) {
    return {kind, std::move(text), {}, 0};
  }
  static AccountError io(const std::error_code& ec);
  static AccountError not_found(const shared::Uuid& key) {
    return {Kind::AccountNotfound, {}, key, 0};
  }
  static AccountError http_response(std::uint16_t status, std::string body) {
    return {Kind::HttpResponse, std::move(body), {}, status};
  }

  // The variant's name, as the record's "kind".
  std::string_view kind_name() const;
  // The error's text, as logs and the launch show it ("Account not found: <uuid>").
  std::string display() const;
  // {"kind"} for a variant without payload; otherwise {"kind", "message"} with the payload: a
  // text, the UUID of AccountNotfound, {"status", "body"} of HttpResponse, or the fixed text of
  // InvalidBaseUrl and ToStr.
  Json to_record() const;

  bool operator==(const AccountError&) const = default;
};

}  // namespace brask::account
