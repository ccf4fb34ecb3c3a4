#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/json.hpp"

namespace brask::testing {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the fake server received it.
struct FakeRequest {
  std::string method;
  std::string path;    // without the query; the absolute URL when sent to a proxy
  std::string target;  // as written on the request line
  FakeHeaders headers;
  std::string body;
  int remote_port = 0;  // tells the client's connections apart

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // A query parameter, decoded.
  std::optional<std::string> query(std::string_view name) const;
};

// A scripted answer, with the faults a real service shows now and then.
struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  FakeHeaders headers;

  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Sends the body without Content-Length, in chunked transfer encoding.
  bool chunked = false;
  // Sends the body in pieces of this size (0: all at once), pausing between pieces.
  size_t piece_size = 0;
  std::chrono::milliseconds piece_delay{0};
  // After this many body bytes, sends nothing more until `release_stalled()` or the end of the
  // server.
  std::optional<size_t> stall_after;
  // After this many body bytes, closes the connection although more was announced.
  std::optional<size_t> drop_after;
  // Closes the connection without any answer.
  bool drop = false;
  // Sends the body over and over without end (chunked), until the client goes away or the
  // server ends: a service that never stops sending.
  bool endless = false;

  static FakeReply text(std::string body, int status = 200);
  static FakeReply json(const Json& value, int status = 200);
  static FakeReply redirect(std::string location, int status = 302);
  static FakeReply status_only(int status);
  // What a network that wants its guests to sign in answers for any address: its own web page
  // (text/html), with a success status unless another is given.
  static FakeReply sign_in_page(int status = 200);
  // What a common web server sends for an error it answers itself (a file it does not have, a
  // service down for maintenance): its own small HTML page (text/html) with that status.
  static FakeReply server_page(int status);
  // Sends `after` bytes of the body, then waits for release_stalled().
  static FakeReply stalling(std::string body, size_t after);
  static FakeReply endless_body(std::string piece);
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

// A scripted HTTP or HTTPS service on 127.0.0.1 with an ephemeral port, for tests of every
// component that talks to an outside service. It logs every request, counts the requests in
// flight, keeps connections alive and, with TLS, presents a certificate for 127.0.0.1 and
// localhost signed by a certificate authority made for this server alone.
class FakeHttp {
 public:
  struct Options {
    bool tls = false;
    // Requests served at once (each kept-alive connection holds one worker).
    size_t threads = 64;
    // Whether a connection may carry more than one request.
    bool keep_alive = true;
  };

  FakeHttp();
  explicit FakeHttp(Options options);
  // Ends stalls and delays, closes every connection and stops the server.
  ~FakeHttp();
  FakeHttp(const FakeHttp&) = delete;
  FakeHttp& operator=(const FakeHttp&) = delete;

  // Scripts the answer for a method and a path ("*" stands for any method or any path; the
  // most specific script wins, a later script replaces an earlier one of the same key).
  // Requests without a script get 404.
  void on(std::string method, std::string path, FakeReply reply);
  void on(std::string method, std::string path, FakeHandler handler);
  // Answers with the replies in turn; the last one repeats.
  void on_sequence(std::string method, std::string path, std::vector<FakeReply> replies);

  int port() const;
  // "http://127.0.0.1:<port>" (or https).
  std::string base_url() const;
  // base_url() followed by `path`.
  std::string url(std::string_view path) const;

  std::vector<FakeRequest> requests() const;
  std::vector<FakeRequest> requests_to(std::string_view path) const;
  // Requests whose answer is being prepared or sent, now and at most so far.
  size_t in_flight() const;
  size_t max_in_flight() const;
  // Distinct client connections that sent at least one request.
  size_t connections() const;

  // The waits below end as soon as what they wait for happens; the timeouts leave room for a
  // launcher under the sanitizers starting on two busy cores.
  // Waits until `count` requests have arrived, or the timeout passes; true when they have.
  bool wait_for_requests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until `count` answers have reached their stall point, or the timeout passes.
  bool wait_for_stall(size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Waits until no request is in flight, or the timeout passes.
  bool wait_for_idle(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // Lets every stalled answer go on; answers reaching their stall point later do not stop.
  void release_stalled();

  // The PEM of the certificate authority behind the server's certificate; empty without TLS.
  const std::string& ca_pem() const;
  // Writes ca_pem() to `path` and returns it.
  std::filesystem::path write_ca_file(const std::filesystem::path& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brask::testing
