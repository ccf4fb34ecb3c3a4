#pragma once

#include <chrono>
#include <functional>

namespace brask::testing {

// Checks `condition` every few milliseconds until it holds or `timeout` has passed; whether it
// held. For states that change on another thread or in another process without a signal the
// test could wait on: the timeout only bounds a fault, a slow machine still gets there.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace brask::testing
