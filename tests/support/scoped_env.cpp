/*
 * Sets and removes environment variables for a scope, and puts back each one's earlier value in
 * the destructor. A nullopt removes a variable both when applied and when restored, so a variable
 * that was unset before ends unset again.
 */
#include "support/scoped_env.hpp"

#include <cstdlib>

namespace brask::testing {
namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // getenv's result is copied at once, before the setenv below can overwrite it.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    put(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) put(name, value);
}

std::map<std::string, std::optional<std::string>> ScopedEnv::without_proxies() {
  std::map<std::string, std::optional<std::string>> out;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    out[name] = std::nullopt;
  }
  return out;
}

}  // namespace brask::testing
