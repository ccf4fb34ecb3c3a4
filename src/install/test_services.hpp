#pragma once

// What the install component's tests share: the fake game services, with this process's
// service addresses pointed at them.

#include <gtest/gtest.h>

#include "support/fake_game_services.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace brask::install::testing {

class WithFakeServices : public ::testing::Test {
 protected:
  void SetUp() override { services_.use_in_process(dir_.path()); }

  // Serves a JSON text in place of a generated file.
  void serve_json(std::string path, std::string text) {
    services_.put(std::move(path), std::move(text), "application/json");
  }
  size_t requests_to(std::string_view path) const { return services_.requests_to(path).size(); }

  brask::testing::ScopedEnv env_{brask::testing::ScopedEnv::without_proxies()};
  brask::testing::TempDir dir_;
  brask::testing::FakeGameServices services_{{.asset_objects = 8}};
};

inline constexpr const char* kManifestPath = "/meta/mc/game/version_manifest_v2.json";
inline constexpr const char* kForgeMetadataPath =
    "/forge/net/minecraftforge/forge/maven-metadata.json";
inline constexpr const char* kNeoforgeLegacyPath =
    "/neoforge/api/maven/versions/releases/net/neoforged/forge";
inline constexpr const char* kNeoforgePath =
    "/neoforge/api/maven/versions/releases/net/neoforged/neoforge";

}  // namespace brask::install::testing
