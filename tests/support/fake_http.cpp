#include "support/fake_http.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace brask::testing {
namespace {

// Compares without regard to ASCII case, which is how header names are matched.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// --- A certificate authority made for one server -------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The context gives the extension its issuer and subject for values such as "hash" and
// "keyid:always". X509_add_ext stores its own copy, so the local extension is freed.
void add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  if (!ext) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `subject_key`, signed by the issuer (self-signed when there is none).
Cert make_certificate(EVP_PKEY* subject_key, const char* common_name, X509* issuer,
                      EVP_PKEY* issuer_key, bool authority) {
  Cert cert(X509_new());
  X509* x = cert.get();
  // The value 2 marks an X.509 v3 certificate, the version that carries extensions.
  X509_set_version(x, 2);
  unsigned char serial[8];
  // Eight random bytes form the serial, so certificates made in different runs differ.
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // The certificate is valid from an hour ago, which allows for clock differences, until 30 days
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, subject_key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer, the subject's own name is used as the issuer, which makes the certificate
  // self-signed.
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer certificate, or the certificate itself when there is none, lets the key identifiers
  // be derived.
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  add_extension(x, &ctx, NID_subject_key_identifier, "hash");
  if (authority) {
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(x, &ctx, NID_ext_key_usage, "serverAuth");
    add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    add_extension(x, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // The certificate is signed with the issuer's key, or with its own key when self-signed.
  if (X509_sign(x, issuer_key ? issuer_key : subject_key, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a test certificate");
  }
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(n));
  BIO_free(bio);
  return pem;
}

struct ServerIdentity {
  std::string ca_pem;
  Key key;
  Cert cert;
};

// Each server gets a new authority. Only the authority's PEM is kept, for clients to trust; the
// server keeps its own key and certificate.
ServerIdentity make_identity() {
  Key ca_key(EVP_EC_gen("P-256"));
  Key key(EVP_EC_gen("P-256"));
  if (!ca_key || !key) throw std::runtime_error("cannot make test keys");
  Cert ca = make_certificate(ca_key.get(), "Brask test authority", nullptr, nullptr, true);
  Cert cert = make_certificate(key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  return {to_pem(ca.get()), std::move(key), std::move(cert)};
}

// --- Connections ----------------------------------------------------------------------------

int local_port(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Gives the descriptor's local port, or with `peer` its remote port. It returns -1 when the call
  // fails or the family is neither IPv4 nor IPv6.
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// The server has no handle on its accepted sockets, so they are found among the process's
// descriptors: the server's end has the server's port locally and the client's port as peer.
// `remote_port` < 0 matches every connection of the server.
void shut_connections(int server_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and "..".
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    // The listing's own descriptor appears among the entries and is left out.
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  for (int fd : fds) {
    struct stat st {};
    // Only sockets are examined further.
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (local_port(fd, false) != server_port) continue;
    int peer = local_port(fd, true);
    if (peer < 0) continue;  // the listening socket
    // shutdown is used rather than close. The server still owns the descriptor and closes it
    // itself, while its blocked reads and writes on it return.
    if (remote_port < 0 || peer == remote_port) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first header with a matching name wins, whatever its case.
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> FakeRequest::query(std::string_view name) const {
  auto q = target.find('?');
  // A target with no query, or a query without the name, gives nullopt.
  if (q == std::string::npos) return std::nullopt;
  httplib::Params params;
  httplib::detail::parse_query_text(target.substr(q + 1), params);
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  return it->second;
}

FakeReply FakeReply::text(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

FakeReply FakeReply::json(const Json& value, int status) {
  FakeReply r;
  r.status = status;
  r.body = value.dump();
  r.content_type = "application/json";
  return r;
}

FakeReply FakeReply::redirect(std::string location, int status) {
  FakeReply r;
  r.status = status;
  // There is no body, so serve sends only the status and headers.
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

FakeReply FakeReply::status_only(int status) {
  FakeReply r;
  r.status = status;
  return r;
}

FakeReply FakeReply::sign_in_page(int status) {
  FakeReply r = text(
      "<!DOCTYPE html>\n<html><head><title>Guest Wi-Fi</title></head>"
      "<body><form method=\"post\"><button>Accept and connect</button></form></body></html>\n",
      status);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

FakeReply FakeReply::server_page(int status) {
  std::string title = std::to_string(status);
  FakeReply r =
      text("<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title +
               "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n",
           status);
  r.content_type = "text/html";
  return r;
}

FakeReply FakeReply::endless_body(std::string piece) {
  FakeReply r;
  r.body = std::move(piece);
  // The piece is sent again and again, with offsets ignored, until the server stops or the write
  // fails.
  r.endless = true;
  return r;
}

FakeReply FakeReply::stalling(std::string body, size_t after) {
  FakeReply r;
  r.body = std::move(body);
  // The body is sent up to `after` bytes, and then waits for release_stalled().
  r.stall_after = after;
  return r;
}

struct FakeHttp::Impl {
  Options options;
  std::optional<ServerIdentity> identity;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Handlers are keyed by (method, path), and "*" in either place matches anything.
  std::map<std::pair<std::string, std::string>, FakeHandler> scripts;
  std::vector<FakeRequest> log;
  // Distinct client ports seen so far, which connections() reports.
  std::set<int> remote_ports;
  size_t in_flight = 0;
  size_t max_in_flight = 0;
  // stalled counts requests that have reached their stall point. Once released is set, it lets
  // every stall go on, current and later ones alike.
  size_t stalled = 0;
  bool released = false;
  // stopping is set first, by the destructor, to end waits. stopped is set by the listening thread
  // once listening returns.
  bool stopping = false;
  bool stopped = false;

  // Counts a request in flight for as long as it lives; the answer's body provider keeps it
  // alive until the body has been sent.
  struct Flight {
    Impl* impl;
    explicit Flight(Impl* i) : impl(i) {
      std::lock_guard lock(impl->mutex);
      // max_in_flight keeps the highest count ever reached, so a test can check how many requests
      // were served at once.
      ++impl->in_flight;
      impl->max_in_flight = std::max(impl->max_in_flight, impl->in_flight);
    }
    ~Flight() {
      std::lock_guard lock(impl->mutex);
      --impl->in_flight;
      impl->changed.notify_all();
    }
  };

  bool running() {
    std::lock_guard lock(mutex);
    return !stopping;
  }

  // Waits for `d`; false when the server is ending.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    // wait_for with a predicate is true when stopping came on. Negated, true means the whole delay
    // passed.
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }

  // Waits for release_stalled(); false when the server is ending.
  bool stall() {
    std::unique_lock lock(mutex);
    ++stalled;
    changed.notify_all();
    // Woken by a release or by shutdown. Only a release lets the body go on.
    changed.wait(lock, [&] { return stopping || released; });
    return !stopping;
  }

  FakeHandler find(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    // Lookup goes from most to least specific, and the first match wins. For example, GET /a with
    // handlers for ("GET", "*") and ("*", "/a") picks ("GET", "*").
    for (const auto& key :
         {std::pair{method, path}, std::pair{method, std::string("*")},
          std::pair{std::string("*"), path}, std::pair{std::string("*"), std::string("*")}}) {
      auto it = scripts.find(key);
      if (it != scripts.end()) return it->second;
    }
    return nullptr;
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    // Shared, so that copies captured by the body providers keep the request counted until the
    // provider is destroyed after the last write.
    auto flight = std::make_shared<Flight>(this);
    FakeRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    for (const auto& [k, v] : req.headers) request.headers.emplace_back(k, v);
    request.body = req.body;
    request.remote_port = req.remote_port;
    {
      std::lock_guard lock(mutex);
      // The request is logged before its handler runs, so waits see it even while the reply is
      // delayed or dropped.
      log.push_back(request);
      remote_ports.insert(req.remote_port);
      changed.notify_all();
    }
    auto handler = find(request.method, request.path);
    FakeReply reply = handler ? handler(request) : FakeReply::text("not found", 404);

    // A delay cut short by shutdown turns into a drop.
    if (reply.delay.count() > 0 && !pause(reply.delay)) reply.drop = true;
    if (reply.drop) {
      // Only this client's connection is shut down, and no answer is written.
      shut_connections(port, req.remote_port);
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.body.empty() && !reply.chunked) {
      // 204 and 304 answers must not carry a body, so no content is set for them.
      if (reply.status != 204 && reply.status != 304) res.set_content("", reply.content_type);
      return;
    }
    // The body always goes through a provider, which holds the request in flight until the
    // last byte is sent.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // Sends what comes next from `offset`; false ends the connection.
    auto send_next = [this, body, reply, flight](size_t offset, httplib::DataSink& sink) {
      // Once the offset reaches drop_after, returning false ends the connection partway through
      // the body.
      if (reply.drop_after && offset >= *reply.drop_after) return false;
      // At exactly the stall point the provider waits. Shutdown during the wait ends the
      // connection.
      if (reply.stall_after && offset == *reply.stall_after && !stall()) return false;
      size_t end = body->size();
      // Each write is capped at piece_size and never crosses a pending stall or drop point. For
      // example, with body 100, piece 40 and stall 50, the writes are 0–40 and 40–50, then the
      // stall, then 50–90 and 90–100.
      if (reply.piece_size > 0) end = std::min(end, offset + reply.piece_size);
      if (reply.stall_after && offset < *reply.stall_after) end = std::min(end, *reply.stall_after);
      if (reply.drop_after && offset < *reply.drop_after) end = std::min(end, *reply.drop_after);
      // piece_delay comes between writes, never before the first.
      if (offset > 0 && reply.piece_delay.count() > 0 && !pause(reply.piece_delay)) return false;
      return sink.write(body->data() + offset, end - offset);
    };
    if (reply.endless) {
      res.set_chunked_content_provider(reply.content_type,
                                       [this, body, flight](size_t, httplib::DataSink& sink) {
                                         return running() && sink.write(body->data(), body->size());
                                       });
    } else if (reply.chunked) {
      res.set_chunked_content_provider(reply.content_type,
                                       [send_next, body](size_t offset, httplib::DataSink& sink) {
                                         // After the last byte, done() ends the chunked stream.
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return send_next(offset, sink);
                                       });
    } else {
      // Here the length is known up front, so the answer carries a fixed content length.
      res.set_content_provider(body->size(), reply.content_type,
                               [send_next](size_t offset, size_t, httplib::DataSink& sink) {
                                 return send_next(offset, sink);
                               });
    }
  }
};

FakeHttp::FakeHttp() : FakeHttp(Options{}) {}

FakeHttp::FakeHttp(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (options.tls) {
    impl_->identity = make_identity();
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->identity->cert.get(),
                                                         impl_->identity->key.get());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& server = *impl_->server;
  if (!server.is_valid()) throw std::runtime_error("the fake server cannot be set up");
  size_t threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Without keep-alive, each connection carries one request.
  server.set_keep_alive_max_count(options.keep_alive ? 100000 : 1);
  server.set_keep_alive_timeout(30);
  // Answers go out as their headers and body in separate writes; with Nagle's algorithm the body
  // would wait for the client's delayed acknowledgement (40 ms) on every kept-alive request.
  server.set_tcp_nodelay(true);
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
    impl->serve(req, res);
  };
  // All six methods are routed to serve, with any path.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // The library listens with a backlog of 5: when more clients connect at once than its
  // accepting thread takes in, their connections wait for a second SYN a second later, which
  // turns every test of parallel requests slow and flaky. So the socket listens again with
  // the system's backlog.
  int listening = -1;
  // The callback records the bound socket so it can listen again after binding.
  server.set_socket_options([&listening](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("the fake server cannot bind");
  if (listening < 0 || ::listen(listening, SOMAXCONN) != 0) {
    throw std::runtime_error("the fake server cannot listen");
  }
  impl_->thread = std::thread([impl = impl_.get()] {
    // Blocks until stop(), after which the thread marks the server stopped.
    impl->server->listen_after_bind();
    std::lock_guard lock(impl->mutex);
    impl->stopped = true;
    impl->changed.notify_all();
  });
  // `stop()` does nothing until the listening loop runs, so a server destroyed right after its
  // start would listen forever: return only once it runs.
  eventually(
      [&] {
        std::lock_guard lock(impl_->mutex);
        return server.is_running() || impl_->stopped;
      },
      std::chrono::minutes(1));
}

FakeHttp::~FakeHttp() {
  {
    std::lock_guard lock(impl_->mutex);
    // Setting stopping first ends paused and stalled handlers and endless bodies.
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  impl_->server->stop();
  // Workers wait on kept-alive connections until the client speaks or the connection ends;
  // ending the connections lets them go at once.
  std::unique_lock lock(impl_->mutex);
  // stop() and connection shutdown are repeated every 20 ms until the listening thread reports
  // stopped.
  while (!impl_->stopped) {
    lock.unlock();
    impl_->server->stop();
    shut_connections(impl_->port, -1);
    lock.lock();
    impl_->changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return impl_->stopped; });
  }
  lock.unlock();
  // Joined only after stopped is set, so the join does not hang.
  impl_->thread.join();
}

void FakeHttp::on(std::string method, std::string path, FakeReply reply) {
  // Each request gets its own copy of the same reply.
  on(std::move(method), std::move(path), [reply](const FakeRequest&) { return reply; });
}

void FakeHttp::on(std::string method, std::string path, FakeHandler handler) {
  std::lock_guard lock(impl_->mutex);
  // Registering the same method and path again replaces the earlier handler.
  impl_->scripts[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttp::on_sequence(std::string method, std::string path, std::vector<FakeReply> replies) {
  // The counter is shared by all copies of the handler. Replies are given in order and the last
  // one repeats: with three replies, the fourth and later requests get the third.
  auto state = std::make_shared<std::pair<std::mutex, size_t>>();
  on(std::move(method), std::move(path), [state, replies](const FakeRequest&) {
    std::lock_guard lock(state->first);
    size_t i = std::min(state->second++, replies.size() - 1);
    return replies[i];
  });
}

int FakeHttp::port() const { return impl_->port; }

std::string FakeHttp::base_url() const {
  return std::string(impl_->options.tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FakeHttp::url(std::string_view path) const { return base_url() + std::string(path); }

std::vector<FakeRequest> FakeHttp::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<FakeRequest> FakeHttp::requests_to(std::string_view path) const {
  std::vector<FakeRequest> out;
  // The log is copied under the lock, then filtered by path, which excludes the query.
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

size_t FakeHttp::in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->in_flight;
}

size_t FakeHttp::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

size_t FakeHttp::connections() const {
  std::lock_guard lock(impl_->mutex);
  // Counts distinct client ports, not open connections.
  return impl_->remote_ports.size();
}

bool FakeHttp::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // Returns false when the timeout passes before `count` requests have been logged.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

bool FakeHttp::wait_for_stall(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->stalled >= count; });
}

bool FakeHttp::wait_for_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->in_flight == 0; });
}

void FakeHttp::release_stalled() {
  std::lock_guard lock(impl_->mutex);
  // The release is permanent, so stalls reached later go on at once.
  impl_->released = true;
  impl_->changed.notify_all();
}

const std::string& FakeHttp::ca_pem() const {
  // A plain HTTP server has no authority, so this gives an empty string.
  static const std::string none;
  return impl_->identity ? impl_->identity->ca_pem : none;
}

std::filesystem::path FakeHttp::write_ca_file(const std::filesystem::path& path) const {
  write_text(path, ca_pem());
  return path;
}

}  // namespace brask::testing
