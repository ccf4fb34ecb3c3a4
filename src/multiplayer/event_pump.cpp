/*
 * Runs the loop that moves the library's queued events to the interface and announces state
 * changes that came without an event. run sleeps kPumpPeriod between cycles on a PumpStop, whose
 * condition variable lets set() cut the sleep short. Each cycle drains the queue, and every
 * kStateCheckCycles-th cycle reads the session state as well. drain and compare_state share a
 * LastVersion under its mutex, so a version already seen in a state-changed event is not announced
 * a second time.
 */
#include "multiplayer/event_pump.hpp"

#include <optional>

#include "log/log.hpp"
#include "multiplayer/log_targets.hpp"

namespace brask::multiplayer {
namespace {

// One event as read from the library, with its payload already parsed into JSON.
struct PolledEvent {
  std::uint64_t sequence = 0;
  std::uint32_t type = 0;
  Json payload;
};

Json session_event(std::uint64_t sequence, std::uint32_t type, Json payload) {
  Json event = Json::object();
  event["sequence"] = sequence;
  event["type"] = type;
  event["payload"] = std::move(payload);
  return event;
}

// Takes one event off the library's queue; none once the queue is empty.
std::expected<std::optional<PolledEvent>, MultiplayerError> poll_event(
    const QuorrelSession& session) {
  using Result = std::expected<std::optional<PolledEvent>, MultiplayerError>;
  return session.with_handle([&](void* handle) -> Result {
    auto poll = session.entry<QuorrelPollEventFn>(quorrel::kPollEvent);
    if (!poll) return std::unexpected(poll.error());
    auto free_event = session.entry<QuorrelFreeEventFn>(quorrel::kFreeEvent);
    if (!free_event) return std::unexpected(free_event.error());
    QuorrelEvent raw{};
    auto code = (*poll)(handle, &raw);
    // kNoEvent means the queue is empty, so it is checked before the code is mapped to an error.
    if (code == quorrel::kNoEvent) return std::nullopt;
    if (auto mapped = quorrel_result_to_error(code); !mapped) {
      return std::unexpected(mapped.error());
    }
    PolledEvent event{raw.sequence, raw.type, {}};
    // Parsing with exceptions off yields a discarded value for text that isn't JSON, such as "not
    // json" or an empty payload. The next line turns that into null.
    event.payload = Json::parse(text_from_library(raw.payload, raw.payload_length), nullptr, false);
    if (event.payload.is_discarded()) event.payload = nullptr;
    (*free_event)(&raw);
    return event;
  });
}

}  // namespace

void PumpStop::set() {
  {
    // The flag is set under the lock so that a sleeper's predicate cannot miss it between its
    // check and its wait. The notify comes after the lock is released.
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  wake_.notify_all();
}

bool PumpStop::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool PumpStop::sleep_for(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  // Answers true as soon as the flag is set and false after the full period; the predicate also
  // covers spurious wakeups.
  return wake_.wait_for(lock, period, [this] { return set_; });
}

EventPump::EventPump(shell::App& app, QuorrelSession session, std::shared_ptr<LastVersion> last,
                     std::shared_ptr<PumpStop> stop)
    : app_(app), session_(std::move(session)), last_(std::move(last)), stop_(std::move(stop)) {}

void EventPump::run() {
  while (!stop_->is_set()) {
    cycle();
    // The flag is checked again in the sleep, so a stop that comes during a cycle ends the loop
    // without waiting out another period.
    if (stop_->sleep_for(kPumpPeriod)) break;
  }
}

void EventPump::cycle() {
  drain();
  // The counter runs from 0 to 4. Cycles one to four only drain, and the fifth also compares, then
  // resets the counter to 0.
  if (counter_ < kStateCheckCycles - 1) {
    ++counter_;
    return;
  }
  compare_state();
  counter_ = 0;
}

void EventPump::drain() {
  // A library that never runs dry must not hold the shutdown up: the flag is checked between
  // events too.
  while (!stop_->is_set()) {
    auto polled = poll_event(session_);
    if (!polled) {
      log::error(log_targets::kMultiplayer, "Brask Quorrel poll_event failed: {}",
                 polled.error().display());
      return;
    }
    if (!*polled) return;
    auto& event = **polled;
    // Only an unsigned integer "version" on a state-changed event raises LastVersion. std::max
    // keeps the value from going down when an older version arrives later.
    if (event.type == quorrel::kStateChanged && event.payload.is_object()) {
      auto version = event.payload.find("version");
      if (version != event.payload.end() && version->is_number_unsigned()) {
        std::lock_guard lock(last_->mutex);
        last_->value = std::max(last_->value, version->get<std::uint64_t>());
      }
    }
    // Every polled event is emitted, whatever its type or payload, including a null payload.
    app_.emit(kSessionEvent, session_event(event.sequence, event.type, std::move(event.payload)));
  }
}

void EventPump::compare_state() {
  auto state = read_session_state(session_);
  // A failed read is dropped without a log line; the next fifth cycle reads again.
  if (!state) return;
  std::lock_guard lock(last_->mutex);
  // An equal or lower version was already announced, either by an event or by an earlier
  // comparison.
  if (state->version <= last_->value) return;
  last_->value = state->version;
  Json payload = Json::object();
  payload["state"] = state->state;
  payload["version"] = state->version;
  // Sequence 0 marks an announcement the pump made itself rather than an event from the library.
  app_.emit(kSessionEvent, session_event(0, quorrel::kStateChanged, std::move(payload)));
}

}  // namespace brask::multiplayer
