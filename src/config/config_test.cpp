// The settings record and its JSON exchange form.
#include "config/config.hpp"

#include <gtest/gtest.h>

namespace brask::config {
namespace {

// Parses the text and reads it as a settings record. On failure the test is marked failed with the
// JSON and the reader's text, and the defaults come back so that later checks still run and report
// their own differences.
Config read(std::string_view json) {
  auto c = config_from_json(Json::parse(json));
  EXPECT_TRUE(c) << json << "\n" << (c ? "" : c.error());
  return c ? *c : Config{};
}

// The written form has every key of every level in record order, with absent optionals as null.
// This one string pins both the key order and every default value.
TEST(ConfigJson, DefaultsWrittenInOrder) {
  EXPECT_EQ(config_to_json(default_config()).dump(),
            R"({"auto_update":true,"current_account":null,"appearance":{"palette_follow_system":)"
            R"(true,"palette":"Mocha","background_camera_move":true,"background_parallax":true,)"
            R"("background_image":null,"background_darkness":0},"accessibility":{)"
            R"("release_reminder":false,"snapshot_reminder":false,"change_game_language":true,)"
            R"("disable_animations":false,"high_contrast_mode":false},"language":null,)"
            R"("update_channel":"stable","disabled_java_runtime":[],"prefer_mojang_java":true,)"
            R"("launch":{"auto_memory":true,"max_memory":2048,"server":null,"width":854,)"
            R"("height":480,"fullscreen":false,"extra_jvm_args":"","extra_mc_args":"",)"
            R"("is_demo":false,"ignore_invalid_minecraft_certificates":false,)"
            R"("ignore_patch_discrepancies":false,"extra_class_paths":"","gc":"G1",)"
            R"("launcher_name":"Brask_Launcher","wrap_command":"","execute_before_launch":"",)"
            R"("execute_after_launch":"","skip_refresh_account":false,"skip_check_files":false,)"
            R"("quit_app_after_launch":false},"download":{"max_connections":100,)"
            R"("max_download_speed":0,"mirror":{"libraries":[],"assets":[]},)"
            R"("use_system_proxy":true},"music":{"enabled":false,"resume_on_startup":true,)"
            R"("show_visualizer":true,"pause_on_launch":false,"main_volumn":100,)"
            R"("main_volumn_background":25}})");
}

// Every key is optional at every level: `{}` yields the defaults, and a section given one key
// keeps the defaults of its siblings and of every other section.
TEST(ConfigJson, MissingKeysTakeTheirDefaultsKeyByKey) {
  EXPECT_EQ(read("{}"), default_config());
  EXPECT_EQ(read(R"({"launch":{}})").launch, default_launch_config());

  // Only the one flag changes; the rest of `appearance`, `palette` included, stays as
  // `default_config` gives it.
  Config only_flag = read(R"({"appearance":{"palette_follow_system":false}})");
  Config expected = default_config();
  expected.appearance.palette_follow_system = false;
  EXPECT_EQ(only_flag, expected);

  EXPECT_EQ(read(R"({"accessibility":{}})").accessibility, AccessibilityConfig{});
  MusicConfig music = read(R"({"music":{"enabled":true}})").music;
  EXPECT_TRUE(music.enabled);
  EXPECT_EQ(music.main_volumn, 100);
  EXPECT_EQ(music.main_volumn_background, 25);

  // Setting `max_memory` alone does not turn `auto_memory` off, because the two keys are read
  // independently.
  LaunchConfig launch = read(R"({"launch":{"max_memory":4096}})").launch;
  EXPECT_EQ(launch.max_memory, 4096u);
  EXPECT_TRUE(launch.auto_memory) << "the heap stays automatic";

  // Unknown keys are skipped at any level, and so is a known key in another case.
  Config unknown =
      read(R"({"theme":1,"appearance":{"theme":"dark"},"launch":{"java_path":"/usr/bin/java",)"
           R"("Fullscreen":true},"music":{"volume":[1]}})");
  // Keys match only by exact spelling, so `Fullscreen` is as unknown as `theme`. A skipped key is
  // kept nowhere, and the written form leaves it out.
  EXPECT_EQ(unknown, default_config());
  EXPECT_FALSE(config_to_json(unknown)["appearance"].contains("theme"));
}

// Values at the edges of what the reader accepts, and the two names the release channel answers
// to.
TEST(ConfigJson, AcceptedValues) {
  Config c =
      read(R"({"language":"","update_channel":"Release","appearance":{"background_darkness":255,)"
           R"("background_image":null},"launch":{"server":{"ip":"127.0.0.1"},"max_memory":0,)"
           R"("launcher_name":"","gc":"Z","width":18446744073709551615}})");
  // An empty language is kept as an empty choice, which differs from null, the value that means
  // follow the system.
  EXPECT_EQ(c.language, "");
  EXPECT_EQ(c.update_channel, UpdateChannel::Release);
  EXPECT_EQ(c.appearance.background_darkness, 255);
  EXPECT_EQ(c.launch.server, (Server{"127.0.0.1", std::nullopt}));
  // A zero heap and an empty launcher name are accepted: the checks concern the type's range, not
  // the meaning of the value.
  EXPECT_EQ(c.launch.max_memory, 0u);
  EXPECT_EQ(c.launch.launcher_name, "");
  EXPECT_EQ(c.launch.gc, GcType::Z);
  // 18446744073709551615 is 2^64 − 1, the largest u64, and it fits exactly.
  EXPECT_EQ(c.launch.width, 18446744073709551615u);
  Json written = config_to_json(c);
  // The channel read as `Release` is written back as `stable`, so both spellings read to the same
  // value but only `stable` is written.
  EXPECT_EQ(written["update_channel"], "stable");
  // A server without port still writes a `port` key, as null, because the exchange form writes
  // every key.
  EXPECT_EQ(written["launch"]["server"].dump(), R"({"ip":"127.0.0.1","port":null})");
  EXPECT_EQ(written["launch"]["gc"], "Z");

  EXPECT_EQ(read(R"({"update_channel":"stable"})").update_channel, UpdateChannel::Release);
  EXPECT_EQ(read(R"({"update_channel":"Snapshot"})").update_channel, UpdateChannel::Snapshot);
  EXPECT_FALSE(read(R"({"language":null})").language);
  EXPECT_FALSE(read(R"({"launch":{"server":null}})").launch.server);
  // 0 and 65535 are the two ends of the u16 port range; 65536 and −1 are refused in the next test.
  for (int port : {0, 65535}) {
    auto s = server_from_json(Json{{"ip", ""}, {"port", port}});
    ASSERT_TRUE(s && *s);
    EXPECT_EQ((*s)->port, port);
  }

  // An account, a runtime list and a mirror list are set. A write followed by a read must give
  // back the same record, account data included.
  Config full =
      read(R"({"current_account":{"type":"Offline","data":{"name":"Steve",)"
           R"("uuid":"069a79f444e94726a5befca90e38aaf5"}},"disabled_java_runtime":)"
           R"(["/usr/lib/jvm/a"],"download":{"mirror":{"assets":["http://127.0.0.1"]}}})");
  ASSERT_TRUE(full.current_account);
  EXPECT_EQ(read(config_to_json(full).dump()), full);
}

// Each case gives the exact text of the first failure, so a change to a reader's wording, or to
// the order in which keys are checked, shows up here.
TEST(ConfigJson, RefusesValuesThatDoNotFit) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // A u8 takes only the integers 0 to 255. A u64 refuses any floating value, even a whole one:
  // `2048.0` fails, and so does `1e3`, which is reported as `1000.0`. Variant names are
  // case-sensitive, so `release` and `g1` are unknown, and a null is refused wherever the field is
  // not optional.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct Config"},
      {"[]", "invalid type: sequence, expected struct Config"},
      {R"({"auto_update":null})", "invalid type: null, expected a boolean"},
      {R"({"auto_update":3})", "invalid type: integer `3`, expected a boolean"},
      {R"({"appearance":null})", "invalid type: null, expected struct AppearanceConfig"},
      {R"({"appearance":{"background_darkness":256}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"appearance":{"background_darkness":-1}})", "invalid value: integer `-1`, expected u8"},
      {R"({"appearance":{"background_darkness":12.5}})",
       "invalid type: floating point `12.5`, expected u8"},
      {R"({"update_channel":"release"})",
       "unknown variant `release`, expected one of `Weekly`, `nightly`, `Release`, `stable`, "
       "`Snapshot`, `beta`"},
      {R"({"update_channel":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"disabled_java_runtime":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"launch":null})", "invalid type: null, expected struct LaunchConfig"},
      {R"({"launch":{"max_memory":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"launch":{"max_memory":2048.0}})",
       "invalid type: floating point `2048.0`, expected u64"},
      {R"({"launch":{"height":1e3}})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"launch":{"width":"854"}})", "invalid type: string \"854\", expected u64"},
      {R"({"launch":{"gc":"g1"}})",
       "unknown variant `g1`, expected one of `Serial`, `Parallel`, `G1`, `Z`"},
      {R"({"launch":{"gc":""}})",
       "unknown variant ``, expected one of `Serial`, `Parallel`, `G1`, `Z`"},
      {R"({"launch":{"gc":"G1GC"}})",
       "unknown variant `G1GC`, expected one of `Serial`, `Parallel`, `G1`, `Z`"},
      {R"({"launch":{"server":{"port":25565}}})", "missing field `ip`"},
      {R"({"launch":{"server":"mc.example.org"}})",
       "invalid type: string \"mc.example.org\", expected struct Server"},
      {R"({"launch":{"server":{"ip":"a","port":65536}}})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"launch":{"server":{"ip":"a","port":-1}}})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"launch":{"extra_jvm_args":null}})", "invalid type: null, expected a string"},
      {R"({"download":{"mirror":{"libraries":"x"}}})",
       "invalid type: string \"x\", expected a sequence"},
      {R"({"current_account":{"type":"Offline"}})", "missing field `data`"},
  };
  // Every case must fail, and its error text is compared whole.
  for (const auto& c : cases) {
    auto r = config_from_json(Json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace brask::config
