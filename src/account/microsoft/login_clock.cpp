/*
 * Points LoginClock::system at the shared wall-clock seconds, the steady clock and the shared
 * stoppable pause.
 */
#include "account/microsoft/login_clock.hpp"

#include "shared/calendar.hpp"
#include "shared/retry.hpp"

namespace brask::account {

LoginClock LoginClock::system() {
  return {shared::system_unix_seconds, [] { return std::chrono::steady_clock::now(); },
          shared::pause_unless_stopped};
}

}  // namespace brask::account
