/*
 * Polls the condition every 5 ms against a steady-clock deadline, and checks the condition before
 * the deadline, so it runs at least once even with a zero timeout.
 */
#include "support/wait.hpp"

#include <thread>

namespace brask::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace brask::testing
