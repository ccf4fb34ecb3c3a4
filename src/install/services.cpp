#include "install/services.hpp"

#include <fmt/format.h>

namespace brask::install {

std::expected<http::HttpResponse, http::HttpError> get_reply(const std::string& url,
                                                             std::stop_token stop) {
  std::string body;
  bool too_large = false;
  auto reply = http::http_client().send(
      http::HttpRequest::get(url)
          .with_stop(std::move(stop))
          .with_sink([&](const http::HttpResponse&, std::string_view piece) {
            if (body.size() + piece.size() > kMaxReplyBytes) {
              too_large = true;
              return false;
            }
            body.append(piece);
            return true;
          }));
  if (too_large) {
    return std::unexpected(http::HttpError{
        http::HttpError::Kind::Decode,
        fmt::format("the reply from {} is larger than {} MiB", url, kMaxReplyBytes >> 20)});
  }
  if (!reply) return reply;
  reply->body = std::move(body);
  return reply;
}

}  // namespace brask::install
