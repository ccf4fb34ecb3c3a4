/*
 * Tests the instance record conversions. A fully populated config must write exactly the expected
 * TOML layout and read back equal, and a minimal file must fill in defaults. A table of accepted
 * and refused inputs pins down the reader's rules. The JSON form must list every key with null for
 * absent values and must round-trip. loader_version_id must name the folder for each loader and
 * fail when the loader version is missing.
 */
#include "instance/records.hpp"

#include <gtest/gtest.h>

namespace brask::instance {
namespace {

// Every optional field is set, including an empty extra_mc_args and a name holding double quotes,
// so the round trip covers escaping, empty strings and the nested server table.
InstanceConfig full_config() {
  InstanceConfig c;
  c.name = "Survival \"Main\"";
  c.icon = "grass_block";
  c.runtime = {"1.20.1", ModLoaderType::Fabric, "0.15.11"};
  c.group = std::vector<std::string>{"starred", "modded"};
  auto& l = c.launch_config;
  l.enable_instance_specific_settings = true;
  l.java_path = "/usr/lib/jvm/java-17/bin/java";
  l.auto_memory = false;
  l.max_memory = 4096;
  l.server = config::Server{"127.0.0.1", 25565};
  l.width = 1280;
  l.height = 720;
  l.fullscreen = false;
  l.extra_jvm_args = "-XX:+UseStringDeduplication";
  l.extra_mc_args = "";
  l.is_demo = false;
  l.ignore_invalid_minecraft_certificates = true;
  l.ignore_patch_discrepancies = false;
  l.extra_class_paths = "extra.jar";
  l.gc = config::GcType::Z;
  l.launcher_name = "Brask_Launcher";
  l.wrap_command = "gamemoderun";
  l.execute_before_launch = "echo before";
  l.execute_after_launch = "echo after";
  l.skip_check_files = true;
  l.quit_app_after_launch = false;
  c.use_as_launcher_background = true;
  return c;
}

// This is the exact writer output: the name with double quotes is written as a single-quoted
// literal, a two-element group spans several lines, and server comes last as its own subtable.
constexpr std::string_view kFullText = R"(name = 'Survival "Main"'
icon = "grass_block"
group = [
    "starred",
    "modded",
]
use_as_launcher_background = true

[runtime]
minecraft = "1.20.1"
mod_loader_type = "Fabric"
mod_loader_version = "0.15.11"

[launch_config]
enable_instance_specific_settings = true
java_path = "/usr/lib/jvm/java-17/bin/java"
auto_memory = false
max_memory = 4096
width = 1280
height = 720
fullscreen = false
extra_jvm_args = "-XX:+UseStringDeduplication"
extra_mc_args = ""
is_demo = false
ignore_invalid_minecraft_certificates = true
ignore_patch_discrepancies = false
extra_class_paths = "extra.jar"
gc = "Z"
launcher_name = "Brask_Launcher"
wrap_command = "gamemoderun"
execute_before_launch = "echo before"
execute_after_launch = "echo after"
skip_check_files = true
quit_app_after_launch = false

[launch_config.server]
ip = "127.0.0.1"
port = 25565
)";

TEST(InstanceToml, AFullRecordIsWrittenInItsLayoutAndReadsBack) {
  auto text = write_instance_config(full_config());
  ASSERT_TRUE(text) << text.error();
  // Byte-for-byte comparison, so any change to key order, quoting or blank lines in the writer
  // fails here.
  EXPECT_EQ(*text, kFullText);
  auto back = read_instance_config(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full_config());
}

TEST(InstanceToml, AMinimalFileReadsWithDefaultsAndGainsTheAlwaysWrittenKeys) {
  // Only name and runtime.minecraft are given. launch_config and use_as_launcher_background fall
  // back to defaults, while icon and group stay absent.
  auto config = read_instance_config("name = \"A\"\n[runtime]\nminecraft = \"1.8.9\"\n");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->icon, std::nullopt);
  EXPECT_EQ(config->group, std::nullopt);
  EXPECT_EQ(config->launch_config, InstanceLaunchConfig{});
  EXPECT_FALSE(config->use_as_launcher_background);
  // Defaulted keys are written back out, so a minimal file gains use_as_launcher_background and
  // the launch_config switch on its next save.
  EXPECT_EQ(write_instance_config(*config).value(),
            "name = \"A\"\nuse_as_launcher_background = false\n\n[runtime]\nminecraft = "
            "\"1.8.9\"\n\n[launch_config]\nenable_instance_specific_settings = false\n");
}

TEST(InstanceToml, ShortArraysStayOnTheKeysLineAndServerWithoutPort) {
  InstanceConfig c;
  c.name = "B";
  c.runtime.minecraft = "24w14a";
  c.group = std::vector<std::string>{};
  // The server has no port, so the writer must leave the port key out rather than write an empty
  // value.
  c.launch_config.server = config::Server{"play.example", std::nullopt};
  auto text = write_instance_config(c).value();
  EXPECT_NE(text.find("group = []\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[launch_config.server]\nip = \"play.example\"\n"), std::string::npos);
  EXPECT_EQ(text.find("port"), std::string::npos);
  c.group = std::vector<std::string>{"starred"};
  // Short arrays stay inline: here it is one element, and the empty array above also stays on its
  // key's line.
  EXPECT_NE(write_instance_config(c).value().find("group = [\"starred\"]\n"), std::string::npos);
}

TEST(InstanceToml, ReadingAcceptsAndRefusesTheseForms) {
  const std::string base = "name = \"A\"\n";
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      // Unknown keys anywhere are ignored.
      {base + "colour = 1\n[runtime]\nminecraft = \"1\"\nextra = true\n"
              "[launch_config]\nenable_instance_specific_settings = false\nnew_key = \"x\"\n",
       true},
      // A table given as an array of its values in field order.
      {base + "runtime = [\"1.20.1\", \"Neoforge\", \"20.4.237\"]\n", true},
      {base + "[runtime]\nminecraft = \"1\"\nmod_loader_type = \"Neoforge\"\n", true},
      {base + "[runtime]\nminecraft = \"1\"\nmod_loader_type = \"fabric\"\n", false},
      {base + "[runtime]\nminecraft = \"1\"\nmod_loader_type = \"NeoForge\"\n", false},
      {base + "[runtime]\nmod_loader_type = \"Forge\"\n", false},
      {"[runtime]\nminecraft = \"1\"\n", false},
      {base, false},
      // The switch is required once the table is there.
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\nmax_memory = 1\n", false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\nmax_memory = 0\n",
       true},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\nmax_memory = -1\n",
       false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\nmax_memory = 1.5\n",
       false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = \"true\"\n",
       false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\ngc = \"Shenandoah\"\n",
       false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\n[launch_config.server]\nport = 1\n",
       false},
      {base + "[runtime]\nminecraft = \"1\"\n[launch_config]\n"
              "enable_instance_specific_settings = true\n[launch_config.server]\nip = \"a\"\n"
              "port = 65536\n",
       false},
      {base + "group = [\"a\", 1]\n[runtime]\nminecraft = \"1\"\n", false},
      {base + "[runtime\nminecraft = \"1\"\n", false},
  };
  for (const auto& c : cases) {
    auto r = read_instance_config(c.text);
    // On failure, the input text and any reader error are printed, so it is clear which case
    // flipped.
    EXPECT_EQ(r.has_value(), c.reads) << c.text << (r ? "" : r.error());
  }
  auto unknown = read_instance_config(cases[0].text).value();
  // Unknown keys are accepted but dropped, so rewriting a file loses them.
  EXPECT_EQ(write_instance_config(unknown).value().find("colour"), std::string::npos);
  // Pins the exact message for a missing required table.
  EXPECT_EQ(read_instance_config(base).error(), "missing field `runtime`");
}

TEST(InstanceJson, EveryKeyIsWrittenAndAbsentValuesAreNull) {
  Instance instance;
  instance.config.name = "A";
  instance.config.runtime.minecraft = "1.20.1";
  instance.id = "a";
  Json json = serialize_instance(instance);
  // Every key appears, with null for each absent optional; the order follows the Record field
  // lists.
  EXPECT_EQ(json.dump(),
            R"({"config":{"name":"A","icon":null,"runtime":{"minecraft":"1.20.1",)"
            R"("mod_loader_type":null,"mod_loader_version":null},"group":null,"launch_config":{)"
            R"("enable_instance_specific_settings":false,"java_path":null,"auto_memory":null,)"
            R"("max_memory":null,"server":null,"width":null,"height":null,"fullscreen":null,)"
            R"("extra_jvm_args":null,"extra_mc_args":null,"is_demo":null,)"
            R"("ignore_invalid_minecraft_certificates":null,"ignore_patch_discrepancies":null,)"
            R"("extra_class_paths":null,"gc":null,"launcher_name":null,"wrap_command":null,)"
            R"("execute_before_launch":null,"execute_after_launch":null,)"
            R"("skip_check_files":null,"quit_app_after_launch":null},)"
            R"("use_as_launcher_background":false},"installed":false,"id":"a",)"
            R"("last_played":null,"has_background":false})");
  // Reading the serialized JSON must give back an equal Instance, nulls included.
  EXPECT_EQ(deserialize_instance_json(json).value(), instance);

  // last_played is in milliseconds since the epoch, here 1700000000123. The full record checks
  // that server serializes as a nested object and gc as its bare name "Z".
  Instance full{full_config(), true, "b", 1700000000123, true};
  Json full_json = serialize_instance(full);
  EXPECT_EQ(full_json["config"]["launch_config"]["server"],
            Json::parse(R"({"ip":"127.0.0.1","port":25565})"));
  EXPECT_EQ(full_json["config"]["launch_config"]["gc"], "Z");
  EXPECT_EQ(deserialize_instance_json(full_json).value(), full);
}

TEST(InstanceJson, ReadingFollowsTheFileRulesAndTakesNullAsAbsent) {
  Json config = {{"name", "A"}, {"icon", nullptr}, {"runtime", {{"minecraft", "1"}}}};
  auto read = instance_config_from_json(config);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->launch_config, InstanceLaunchConfig{});
  // A variant may also be given as an object keyed by its name, and it then reads as that enum
  // value.
  config["runtime"]["mod_loader_type"] = {{"Quilt", nullptr}};  // the object form of a variant
  EXPECT_EQ(instance_config_from_json(config)->runtime.mod_loader_type, ModLoaderType::Quilt);
  config["runtime"]["mod_loader_type"] = "quilt";
  EXPECT_FALSE(instance_config_from_json(config));
  config["runtime"]["mod_loader_type"] = nullptr;
  // As in TOML, a launch_config without its switch fails.
  config["launch_config"] = {{"max_memory", 5}};
  EXPECT_FALSE(instance_config_from_json(config));

  Json instance = serialize_instance(Instance{});
  instance.erase("last_played");
  // last_played may be left out because it is optional.
  EXPECT_TRUE(deserialize_instance_json(instance));
  instance.erase("has_background");
  // has_background has a struct default but is still required in JSON, so leaving it out fails.
  EXPECT_EQ(deserialize_instance_json(instance).error(), "missing field `has_background`");
}

TEST(LoaderVersionId, NamesTheVersionFolderOfEachLoader) {
  struct Case {
    std::optional<ModLoaderType> loader;
    std::optional<std::string> version;
    std::string id;
  } cases[] = {
      {std::nullopt, std::nullopt, "1.20.1"},
      {std::nullopt, "ignored", "1.20.1"},
      {ModLoaderType::Fabric, "0.15.11", "fabric-loader-0.15.11-1.20.1"},
      {ModLoaderType::Quilt, "0.26.0", "quilt-loader-0.26.0-1.20.1"},
      {ModLoaderType::Forge, "47.2.0", "1.20.1-forge-47.2.0"},
      {ModLoaderType::Neoforge, "20.4.237", "neoforge-20.4.237"},
  };
  for (const auto& c : cases) {
    // Every case uses game id 1.20.1. A version given without a loader is ignored.
    EXPECT_EQ(loader_version_id({"1.20.1", c.loader, c.version}).value(), c.id);
  }
  auto missing = loader_version_id({"1.20.1", ModLoaderType::Forge, std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_record(), Json::parse(R"({"kind":"InvalidInstanceConfig"})"));
}

}  // namespace
}  // namespace brask::instance
