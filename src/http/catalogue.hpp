#pragma once

// What both catalogue clients (Modrinth and CurseForge) share: the catalogue mirror, which
// serves each of them below a path of its own, the cap on a reply they keep whole, and the pace
// the identification of mod files keeps with a catalogue that says it is busy.

#include <chrono>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/reply.hpp"

namespace brask::http {

// The mirror's built-in origin (endpoint "catalogue_mirror"); the page's content policy names it
// as well.
inline constexpr const char* kCatalogueMirror = "https://mirror.tarvex.app";

// A catalogue reply is handed on whole (search pages, version lists with their changelogs); more
// than this is no reply a catalogue gives.
inline constexpr std::size_t kCatalogueReplyCap = 32 << 20;

// A reply to the page's browsing is read whatever its status: the catalogue's error record is the
// answer the page shows. The identification of mod files reads through `CataloguePace` instead.
inline constexpr ReplyRules kCatalogueReply{.status = StatusPolicy::HandBack,
                                            .cap = kCatalogueReplyCap};

// Why a catalogue request of the identification brought no answer: the transfer's failure, the
// reply's status (`http_status_error`, or a web page), or a body that is not JSON. `retry_after`
// is the wait a refusal named (its `Retry-After`); `asked` is false for a request that never went
// out, because of the stop or because the catalogue's wait would pass the deadline, and for one
// the deadline cut short.
struct CatalogueFault {
  HttpError error;
  std::optional<std::chrono::seconds> retry_after;
  bool asked = true;
};

// How long a catalogue that refused for being busy (429) without naming a wait is left alone.
inline constexpr std::chrono::seconds kBusyCataloguePause{1};

// The requests of one listing to one catalogue, from any number of threads. Only a reply with a
// success status and a JSON body is an answer: a refusal (a 429 with the catalogue's JSON error
// body, a 503 page) says nothing about what was asked. After a 429, or any refusal that names a
// `Retry-After`, no request goes out before that wait is over (`kBusyCataloguePause` when a 429
// names none); a wait that would end past the deadline ends the asking at once, and every request
// from then on fails unasked. Each request also ends by the deadline.
class CataloguePace {
 public:
  explicit CataloguePace(std::chrono::steady_clock::time_point deadline);

  // Sends `request` (with `stop`) once the catalogue may be asked, and reads its reply. The
  // request's own deadline, when it has one, is moved on by the time it waited for its turn.
  std::expected<SortedJson, CatalogueFault> ask(HttpRequest request, const std::stop_token& stop);

  // Whether asking ended before the stop: the deadline came, or a wait would have passed it.
  bool ran_out() const;
  // `ran_out()`, true only for the first call that finds it so: the end is told once however
  // many lookups meet it.
  bool first_to_find_ran_out();

 private:
  // Waits for the catalogue's turn; false when no request may go out any more.
  bool await_turn(const std::stop_token& stop);
  void hold_off(std::chrono::seconds wait);

  const std::chrono::steady_clock::time_point deadline_;
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point not_before_{};
  bool ran_out_ = false;
  bool ran_out_told_ = false;
};

// The mirror's address from the settings followed by `path` ("/modrinth", "/curseforge"); a "/"
// that ends the address is dropped first.
std::string catalogue_mirror_base(std::string_view path);

// The mirror's translation service ("<catalogue mirror>/translate"), which translates the
// descriptions of both catalogues' projects.
std::string translation_service_base();

}  // namespace brask::http
