#pragma once

// The session's event pump: a plain thread that fetches the library's queued events every
// 100 ms and sends each to the interface as "brask-quorrel://event", and that announces the
// state itself when the library moved on without an event.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "multiplayer/quorrel.hpp"
#include "shell/app.hpp"

namespace brask::multiplayer {

inline constexpr std::string_view kSessionEvent = "brask-quorrel://event";
inline constexpr std::chrono::milliseconds kPumpPeriod{100};
// The state is compared once in this many cycles.
inline constexpr int kStateCheckCycles = 5;

// The stop flag of the pump: set once, at shutdown, and never cleared. Setting it also ends the
// pump's sleep.
class PumpStop {
 public:
  void set();
  bool is_set() const;
  // Sleeps for `period` or until the flag is set; whether it is set.
  bool sleep_for(std::chrono::milliseconds period);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool set_ = false;
};

// The highest state version announced to the interface.
struct LastVersion {
  std::mutex mutex;
  std::uint64_t value = 0;
};

class EventPump {
 public:
  EventPump(shell::App& app, QuorrelSession session, std::shared_ptr<LastVersion> last,
            std::shared_ptr<PumpStop> stop);

  // One cycle: drains the queued events, then, once in five cycles, compares the state's
  // version with the last one announced.
  void cycle();
  // Cycles every 100 ms until the stop flag is set.
  void run();

 private:
  void drain();
  void compare_state();

  shell::App& app_;
  QuorrelSession session_;
  std::shared_ptr<LastVersion> last_;
  std::shared_ptr<PumpStop> stop_;
  int counter_ = 0;
};

}  // namespace brask::multiplayer
