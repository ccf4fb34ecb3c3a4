/*
 * Pins the exact record dump and display text of each error kind, with two HttpResponse cases, one
 * of them with an empty body.
 */
#include "account/error.hpp"

#include <gtest/gtest.h>

namespace brask::account {
namespace {

using Kind = AccountError::Kind;

TEST(AccountError, RecordAndTextOfEveryVariant) {
  // Parsed from upper-case digits without hyphens. The expected texts below use the lower-case
  // hyphenated form, so the case also checks that the key is written in canonical form.
  auto uuid = *shared::parse_uuid("069A79F444E94726A5BEFCA90E38AAF5");
  // One error value with its record as exact dumped JSON and its display text.
  struct Case {
    AccountError error;
    std::string_view record;
    std::string_view text;
  } cases[] = {
      {AccountError::of(Kind::LoginInProgress), R"j({"kind":"LoginInProgress"})j",
       "Another login task is already running"},
      {AccountError::io(std::make_error_code(std::errc::permission_denied)),
       R"j({"kind":"Io","message":"Permission denied (os error 13)"})j",
       "Permission denied (os error 13)"},
      {AccountError::with_text(Kind::UrlParse, "relative URL without a base"),
       R"j({"kind":"UrlParse","message":"relative URL without a base"})j",
       "relative URL without a base"},
      {AccountError::of(Kind::InvalidBaseUrl),
       R"j({"kind":"InvalidBaseUrl","message":"URL cannot be used as a base URL"})j",
       "URL cannot be used as a base URL"},
      {AccountError::with_text(Kind::JsonParse, "missing field `uuid` at line 1 column 20"),
       R"j({"kind":"JsonParse","message":"missing field `uuid` at line 1 column 20"})j",
       "missing field `uuid` at line 1 column 20"},
      {AccountError::of(Kind::ToStr),
       R"j({"kind":"ToStr","message":"a header value is not visible text"})j",
       "a header value is not visible text"},
      {AccountError::with_text(Kind::Network, "connection refused"),
       R"j({"kind":"Network","message":"connection refused"})j", "connection refused"},
      {AccountError::not_found(uuid),
       R"j({"kind":"AccountNotfound","message":"069a79f4-44e9-4726-a5be-fca90e38aaf5"})j",
       "Account not found: 069a79f4-44e9-4726-a5be-fca90e38aaf5"},
      {AccountError::of(Kind::ProfileUnavailable), R"j({"kind":"ProfileUnavailable"})j",
       "This profile is no longer available"},
      {AccountError::with_text(Kind::MicrosoftResponseMissingKey, "xbl Token"),
       R"j({"kind":"MicrosoftResponseMissingKey","message":"xbl Token"})j", "xbl Token"},
      {AccountError::of(Kind::InvalidALIResponse), R"j({"kind":"InvalidALIResponse"})j",
       "Unable to parse yggdrasil server api location, please ask your server for help"},
      {AccountError::of(Kind::YggdrasilTextureParseError),
       R"j({"kind":"YggdrasilTextureParseError"})j", "Unable to parse texture"},
      {AccountError::with_text(Kind::Base64DecodeError, "invalid length 5"),
       R"j({"kind":"Base64DecodeError","message":"invalid length 5"})j", "invalid length 5"},
      {AccountError::of(Kind::DeviceCodeExpired), R"j({"kind":"DeviceCodeExpired"})j",
       "The device code has expired, please try again"},
      {AccountError::of(Kind::AuthorizationDeclined), R"j({"kind":"AuthorizationDeclined"})j",
       "The authorization was declined"},
      {AccountError::of(Kind::BadVerificationCode), R"j({"kind":"BadVerificationCode"})j",
       "Invalid device code, please try again"},
      {AccountError::http_response(400, ""),
       R"j({"kind":"HttpResponse","message":{"status":400,"body":""}})j",
       "HTTP request failed with status 400: "},
      {AccountError::http_response(502, "<html>bad gateway</html>"),
       R"j({"kind":"HttpResponse","message":{"status":502,"body":"<html>bad gateway</html>"}})j",
       "HTTP request failed with status 502: <html>bad gateway</html>"},
      {AccountError::with_text(Kind::Aborted, "task 7 was cancelled"),
       R"j({"kind":"Aborted","message":"task 7 was cancelled"})j", "task 7 was cancelled"},
      {AccountError::of(Kind::InvalidLoginCallback), R"j({"kind":"InvalidLoginCallback"})j",
       "This sign-in reply does not belong to the sign-in started here, please sign in again"},
  };
  // The record is compared as dumped text, so key order and spacing count, not only the values.
  // The record is streamed after a text mismatch to show which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_record().dump(), c.record);
    EXPECT_EQ(c.error.display(), c.text) << c.record;
  }
}

}  // namespace
}  // namespace brask::account
