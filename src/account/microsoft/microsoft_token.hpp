#pragma once

// The requests to the identity platform: the device-code grant (its start and its polls), the
// redemption of a browser sign-in's authorization code and the refresh-token grant. Each sends
// one form POST, once, and reads the reply; nothing is kept between calls.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "account/error.hpp"
#include "account/wire_records.hpp"
#include "http/http_client.hpp"
#include "shared/json.hpp"

namespace brask::account::microsoft {

std::expected<DeviceCodeResponse, AccountError> request_device_code(std::stop_token stop = {});

// One poll. Every state but success comes back as the reply's "error" text, whatever the
// status; a missing token is the caller's to judge.
std::expected<DeviceCodePollResult, AccountError> poll_device_code(std::string_view device_code,
                                                                   std::stop_token stop = {});

// `code_verifier`: the proof key of a sign-in whose address carried its challenge.
std::expected<GetAccessTokenResult, AccountError> redeem_authorization_code(
    std::string_view code, std::optional<std::string_view> code_verifier = std::nullopt,
    std::stop_token stop = {});

std::expected<GetAccessTokenResult, AccountError> refresh_access_token(
    std::string_view refresh_token, std::stop_token stop = {});

// A token reply with a success status as a generic value (`JsonParse` when it is not JSON);
// any other status is `HttpResponse` with the whole body.
std::expected<SortedJson, AccountError> read_token_response(const http::HttpResponse& reply);

// The wrapped error of a request that got no reply.
AccountError network_error(const http::HttpError& error);

}  // namespace brask::account::microsoft
