#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json.hpp"

// libcurl's easy handle, for callers that drive transfers themselves (the batch downloader).
typedef void CURL;

namespace brask::http {

// The user agent of every request the launcher sends (the version is that of `shared`).
inline constexpr std::string_view kUserAgent = "BraskApps/0.0.0";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The longest a request to an outside service may take from start to end, whatever its speed:
// a server that keeps a reply alive with a byte now and then (below any speed check for minutes)
// would otherwise hold a sign-in, with the password in flight, or a catalogue page for ever.
// File downloads have none; they are cancellable and check their size instead.
inline constexpr std::chrono::seconds kRequestDeadline{30};

// Whether requests go through the proxy that the proxy environment variables name
// (http_proxy, https_proxy, all_proxy, no_proxy), or straight to the server.
enum class ProxyMode { System, None };

struct HttpClientOptions {
  ProxyMode proxy = ProxyMode::System;
  // Schemes allowed for a request and for every redirect it follows ("http,https" or "https").
  std::string protocols = "http,https";
  std::string user_agent = std::string(kUserAgent);
  long max_redirects = 10;
  std::chrono::seconds connect_timeout{30};
  // A transfer moving less than one byte per second for this long is abandoned.
  std::chrono::seconds low_speed_time{60};
  // Every request but a file download ends after this long (`kRequestDeadline`).
  std::chrono::milliseconds request_deadline = kRequestDeadline;
  // Pooled connections idle for longer are closed; at most this many stay open per server.
  std::chrono::seconds idle_timeout{60};
  size_t max_idle_per_host = 200;
  // A certificate authority trusted besides the system's (the `ca_file` of endpoints.json).
  std::optional<std::filesystem::path> ca_file;
};

struct HttpError;

// The final response: status, headers and, unless it was streamed, the body.
struct HttpResponse {
  long status = 0;
  std::string url;  // after redirects
  HeaderList headers;
  std::string body;

  bool is_success() const { return status >= 200 && status < 300; }
  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // Content-Length as an unsigned number; nullopt when absent or not a number.
  std::optional<std::uint64_t> content_length() const;
  // "404 Not Found".
  std::string status_text() const;
  // The client's error for a status from 400 to 599 (`http_status_error`); nullopt otherwise.
  std::optional<HttpError> error_for_status() const;
};

// Receives the body piece by piece as it arrives, with the response's status and headers;
// returning false ends the transfer (HttpError::Kind::Aborted).
using BodySink = std::function<bool(const HttpResponse& head, std::string_view piece)>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Appended to the URL, percent-encoded.
  HeaderList query;
  HeaderList headers;
  std::optional<std::string> body;
  // A stop request ends the transfer within about 100 ms (HttpError::Kind::Cancelled).
  std::stop_token stop;
  // When set, the body goes here instead of into the response: a file download.
  BodySink sink;
  // A body kept in the response may not grow past this (a server that never stops sending
  // would otherwise fill the memory): the transfer then fails (HttpError::Kind::TooLarge). The
  // reply forms of reply.hpp set it from their caller's cap; streamed bodies are the sink's to
  // limit.
  size_t max_body = kDefaultMaxBody;
  static constexpr size_t kDefaultMaxBody = 64 << 20;
  // Off for a request whose headers must reach no other server than the one it names (an API
  // key): a redirect then is the final response.
  bool follow_redirects = true;
  // Schemes a redirect of this request may lead to, when narrower than the client's ("https"
  // for a request whose body must not travel in clear); empty: the client's.
  std::string redirect_protocols;
  // A file download runs as long as it moves (and its caller lets it), without the deadline.
  bool file_download = false;
  // The end of the whole command this request belongs to (`command_deadline`), when it is sooner
  // than the client's own deadline from now: requests made one after another for one command
  // share it, so their sum never outlasts one request.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url);
  HttpRequest& with_method(std::string method);
  HttpRequest& with_header(std::string name, std::string value);
  HttpRequest& with_query(std::string name, std::string value);
  HttpRequest& with_body(std::string bytes, std::string content_type);
  // Content-Type application/json.
  HttpRequest& with_json(const Json& value);
  // Content-Type application/x-www-form-urlencoded.
  HttpRequest& with_form(const HeaderList& fields);
  HttpRequest& with_stop(std::stop_token token);
  HttpRequest& with_sink(BodySink sink);
  HttpRequest& without_redirects();
  HttpRequest& with_redirect_protocols(std::string protocols);
  HttpRequest& as_file_download();
  HttpRequest& with_deadline(std::chrono::steady_clock::time_point at);
};

// The end of a command whose requests all count against one deadline: `kRequestDeadline` from now.
inline std::chrono::steady_clock::time_point command_deadline() {
  return std::chrono::steady_clock::now() + kRequestDeadline;
}

struct HttpError {
  enum class Kind {
    Transport,  // no complete response: connection, TLS, timeout, protocol, redirect limit
    Cancelled,  // the request's stop token was triggered
    Aborted,    // the body sink refused a piece
    TooLarge,   // a body kept in the response grew past the request's cap
    Status,     // a reply with a status from 400 to 599, where the caller asked to fail on it
    Decode,     // a body that is not what the caller expected to read
    WebPage,    // a web page where a document or a file was expected (reply.hpp)
  };
  Kind kind = Kind::Transport;
  std::string message;
  // The reply's status when one came and it is the fault (Status, WebPage); 0 otherwise. A
  // caller that treats one status apart (a digest that is not published) reads it here rather
  // than from the text.
  long status = 0;
};

// An HTTP client with TLS, a pool of kept-alive connections and streamed bodies. Safe to use
// from many threads at once; transfers never share a connection at the same time.
class HttpClient {
 public:
  // Fails only when the TLS library or curl itself cannot be set up.
  static std::expected<std::unique_ptr<HttpClient>, std::string> build(
      HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends a request and reads the final response whatever its status; redirects are followed.
  // Replies read into memory go through the forms of reply.hpp, which set the cap and the
  // status policy; this is for a body streamed to a file through a sink.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  // Gives a caller's own easy handle the behaviour of the client's transfers: user agent,
  // proxy decision, allowed schemes (redirects too), redirect limit, connect and low-speed
  // timeouts, the extra certificate authority and the shared DNS and TLS session caches. The
  // caller sets the URL, callbacks and everything particular to its transfer afterwards.
  void apply_common_options(CURL* easy) const;

  const HttpClientOptions& options() const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The options of the process-wide client for a state of the write-once proxy flag, with the
// decision logged under the target "shared".
HttpClientOptions http_client_options(std::optional<bool> use_system_proxy);

// The process-wide client, built on first use from the proxy flag and the endpoint overrides'
// `ca_file`; never rebuilt. A client that cannot be built ends the program with "Failed to
// build HTTP client" and the reason.
HttpClient& http_client();

// "HTTP status client error (404 Not Found) for url (<url>)", or "server error" for 5xx.
HttpError http_status_error(long status, std::string_view url);

// "error decoding response body for url (<url>)": a body that is not the expected record.
HttpError http_decode_error(std::string_view url);

// "404 Not Found": the status code and the standard reason phrase (the code alone when the
// code has none).
std::string http_status_text(long status);

}  // namespace brask::http
