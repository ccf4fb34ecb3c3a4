// The version-list commands of the install component through --headless, against the fake
// game services named in the data root's endpoints.json.
#include <gtest/gtest.h>

#include "launcher_run.hpp"
#include "support/fake_game_services.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

using testing::call_line;

// Runs one headless launcher against fake services holding four asset objects, sends six list
// calls, and checks the answers together with what the server was asked for.
TEST(InstallLists, ServedFromTheFakeServicesAndKeptForAWhile) {
  testing::TempDir dir;
  testing::FakeGameServices services({.asset_objects = 4});
  services.write_endpoints(dir / "home/.brask");
  auto env = testing::launcher_env(dir.path());
  // The proxy settings from without_proxies are laid over the launcher's environment so its
  // requests go straight to the local fake services.
  for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
  testing::ChildProcess launcher({testing::launcher_binary(), "--headless"}, env);
  launcher.write(
      call_line(1, "plugin:install|cmd_get_minecraft_version_list") +
      call_line(2, "plugin:install|cmd_get_fabric_version_list", {{"mcversion", "1.20.1"}}) +
      call_line(3, "plugin:install|cmd_get_quilt_version_list", {{"mcversion", "1.20.1"}}) +
      call_line(4, "plugin:install|cmd_get_forge_version_list") +
      call_line(5, "plugin:install|cmd_get_neoforge_version_list") +
      call_line(7, "plugin:install|cmd_get_fabric_version_list", {{"mcversion", "1.20.1 beta"}}));
  // Calls run side by side: the second manifest call goes out once the first has its answer.
  ASSERT_TRUE(testing::wait_for_answer(launcher, 1)) << launcher.err();
  // Sent only after answer 1 has arrived, so the manifest is already cached and this call should
  // not reach the server again.
  launcher.write(call_line(6, "plugin:install|cmd_get_minecraft_version_list"));
  // Closing input lets the launcher finish the calls still pending and then exit.
  launcher.close_input();
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();
  auto run = testing::read_run(launcher);

  // Records a failure when an answer is missing or not ok, and then returns null Json so later
  // checks fail instead of dereferencing nothing.
  auto value = [&](int id) {
    const Json* answer = run.answer(id);
    EXPECT_TRUE(answer && (*answer)["ok"] == true) << id << ": " << (answer ? answer->dump() : "");
    return answer ? (*answer)["value"] : Json();
  };
  Json manifest = value(1);
  EXPECT_EQ(manifest["latest"], (Json{{"release", "1.21.1"}, {"snapshot", "24w14a"}}));
  EXPECT_EQ(manifest["versions"].size(), 4u);
  EXPECT_EQ(value(6), manifest);
  EXPECT_EQ(value(2)[1]["loader"]["version"], "0.15.7");
  EXPECT_EQ(value(3)[0]["loader"]["version"], "0.9.0");
  EXPECT_EQ(value(4)["1.20.1"][0], "1.20.1-47.10.0");
  EXPECT_EQ(value(5), (Json{"21.1.1", "21.1.77", "1.20.1-47.1.3", "1.20.1-47.1.79"}));
  // A version with a space gets an empty list, but the request is still made.
  EXPECT_EQ(value(7), Json::array());

  EXPECT_EQ(services.requests_to("/meta/mc/game/version_manifest_v2.json").size(), 1u)
      << "the second call is served from the cache";
  // requests_to finds the request by its decoded path, while target holds the path as sent, with
  // the space written as %20.
  auto spaced = services.requests_to("/fabric/v2/versions/loader/1.20.1 beta");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].target, "/fabric/v2/versions/loader/1.20.1%20beta");
}

}  // namespace
}  // namespace brask
