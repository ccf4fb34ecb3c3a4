#pragma once

#include <map>
#include <optional>
#include <string>

namespace brask::testing {

// Sets (or, with nullopt, removes) environment variables for its lifetime and puts the old
// values back afterwards. Set them before starting threads that read the environment.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Removes every proxy variable, so that requests to 127.0.0.1 go straight to the fake server
  // whatever the machine running the tests has configured.
  static std::map<std::string, std::optional<std::string>> without_proxies();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace brask::testing
