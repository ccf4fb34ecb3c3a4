#include "install/services.hpp"

#include <fmt/format.h>

namespace brask::install {

std::expected<http::HttpResponse, http::HttpError> get_reply(const std::string& url,
                                                             std::stop_token stop) {
  auto reply = http::send_for_text(http::HttpRequest::get(url).with_stop(std::move(stop)),
                                   {.status = http::StatusPolicy::Document, .cap = kMaxReplyBytes});
  if (!reply && reply.error().kind == http::HttpError::Kind::TooLarge) {
    return std::unexpected(http::HttpError{
        http::HttpError::Kind::TooLarge,
        fmt::format("the reply from {} is larger than {} MiB", url, kMaxReplyBytes >> 20)});
  }
  return reply;
}

}  // namespace brask::install
