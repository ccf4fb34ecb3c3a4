// The instance commands through --headless in a fresh HOME: the folders and files they leave
// behind, what they answer and log. Calls of one run may overlap, so each step is its own run.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher_run.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using testing::call_line;
using testing::run_launcher;

// Builds the name the headless shell routes a call by: plugin, a bar, then the command. For
// example, "cmd_list_instances" becomes "plugin:instance|cmd_list_instances".
std::string instance_command(std::string_view name) {
  return "plugin:instance|" + std::string(name);
}

// Returns the answer for call `id`. If there is none, it records a non-fatal failure and returns
// an empty Json, so later checks on it fail instead of dereferencing null.
Json answer(const testing::Run& run, int id) {
  const Json* a = run.answer(id);
  EXPECT_TRUE(a) << "no answer " << id;
  return a ? *a : Json();
}

// Collects config.name of each listed instance in list order, so a test can compare ordering. Each
// entry needs a string name, or get throws.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& i : list) out.push_back(i["config"]["name"].get<std::string>());
  return out;
}

// Each step below is a separate launcher run over the same temporary HOME, so every run reads what
// the earlier runs left on disk.
TEST(HeadlessInstances, CreateListRenameAndDeleteInAFreshHome) {
  testing::TempDir dir;
  // The folder the created instances are expected in, one subfolder per id.
  auto instances = dir / "home" / ".brask" / "instances";
  // Alpha fills every optional part: a group list, instance-specific launch settings, and a server
  // whose port is null. That lets both the written TOML and the round trip be checked for each
  // part.
  Json alpha = {
      {"name", "Alpha"},
      {"runtime",
       {{"minecraft", "1.20.1"}, {"mod_loader_type", "Fabric"}, {"mod_loader_version", "0.15.11"}}},
      {"group", {"starred", "modded"}},
      {"launch_config",
       {{"enable_instance_specific_settings", true},
        {"max_memory", 4096},
        {"server", {{"ip", "127.0.0.1"}, {"port", nullptr}}}}}};
  // Beta gives only a name and a version, and is created with a null id so the launcher chooses
  // one.
  Json beta = {{"name", "Beta"}, {"runtime", {{"minecraft", "1.21"}}}};

  // Both creations go in one run; call ids 1 and 2 tie each answer to its request.
  auto created = run_launcher(dir, call_line(1, instance_command("cmd_create_instance"),
                                             {{"config", alpha}, {"id", "alpha"}}) +
                                       call_line(2, instance_command("cmd_create_instance"),
                                                 {{"config", beta}, {"id", nullptr}}));
  ASSERT_EQ(created.result.exit_code, 0) << created.result.err;
  EXPECT_EQ(answer(created, 1)["value"], "alpha");
  std::string beta_id = answer(created, 2)["value"].get<std::string>();
  // With a null id the launcher makes one up, and only its length of 36 characters is checked.
  EXPECT_EQ(beta_id.size(), 36u);
  // The exact text pins key order and array layout. The null port produces no line, and
  // use_as_launcher_background appears although Alpha never set it.
  EXPECT_EQ(testing::read_text(instances / "alpha" / "instance.toml"),
            "name = \"Alpha\"\ngroup = [\n    \"starred\",\n    \"modded\",\n]\n"
            "use_as_launcher_background = false\n\n[runtime]\nminecraft = \"1.20.1\"\n"
            "mod_loader_type = \"Fabric\"\nmod_loader_version = \"0.15.11\"\n\n[launch_config]\n"
            "enable_instance_specific_settings = true\nmax_memory = 4096\n\n"
            "[launch_config.server]\nip = \"127.0.0.1\"\n");
  EXPECT_EQ(created.log_count("[instance][INFO] Created instance: Alpha"), 1u);
  EXPECT_EQ(created.log_count("[instance][INFO] Created instance: Beta"), 1u);

  // A fresh run, so the list and lookup come from the files on disk, not from the creating
  // process.
  auto listed = run_launcher(
      dir, call_line(1, instance_command("cmd_list_instances"), {{"sortBy", "Version"}}) +
               call_line(2, instance_command("cmd_get_instance_by_id"), {{"id", "alpha"}}));
  Json list = answer(listed, 1)["value"];
  // Sorting by Version lists Beta (1.21) before Alpha (1.20.1), so the newer version comes first.
  EXPECT_EQ(names(list), (std::vector<std::string>{"Beta", "Alpha"}));
  Json got = answer(listed, 2)["value"];
  // The lookup by id must equal the list's second entry, which is Alpha.
  EXPECT_EQ(got, list[1]);
  // The file has no port line, yet the server read back still carries port as null.
  EXPECT_EQ(got["config"]["launch_config"]["server"],
            Json::parse(R"({"ip":"127.0.0.1","port":null})"));
  // A newly created instance is reported as not installed.
  EXPECT_EQ(got["installed"], false);
  EXPECT_EQ(listed.log_count("[instance][INFO] Loaded 2 instances"), 1u);

  // What the refused deletions would reach.
  testing::write_text(dir / "home" / ".brask" / "keep.txt", "root");
  // "a/b" names a nested folder; this file shows whether a deletion reached it.
  testing::write_text(instances / "a" / "b" / "keep.txt", "nested");
  // The update sends Alpha's config as it was read back, with only the name changed, under the
  // same id.
  Json renamed = got["config"];
  renamed["name"] = "Zulu";
  auto changed =
      run_launcher(dir, call_line(1, instance_command("cmd_update_instance"),
                                  {{"config", renamed}, {"id", "alpha"}}) +
                            call_line(2, instance_command("cmd_delete_instance"), {{"id", ".."}}) +
                            call_line(3, instance_command("cmd_delete_instance"), {{"id", "a/b"}}));
  // A successful update answers with a null value.
  EXPECT_EQ(answer(changed, 1)["value"], nullptr);
  // Both path-like ids are refused with ok false and an error of kind Io, and the files checked
  // below survive.
  for (int id : {2, 3}) {
    Json refused = answer(changed, id);
    EXPECT_FALSE(refused["ok"].get<bool>());
    EXPECT_EQ(refused["error"]["kind"], "Io") << refused;
  }
  EXPECT_EQ(testing::read_text(dir / "home" / ".brask" / "keep.txt"), "root");
  EXPECT_EQ(testing::read_text(instances / "a" / "b" / "keep.txt"), "nested");
  // Renaming changes the config only; the folder stays under its id "alpha".
  EXPECT_TRUE(fs::exists(instances / "alpha" / "instance.toml"));
  EXPECT_EQ(changed.log_count("[instance][INFO] Updated instance: Zulu"), 1u);

  // Beta is deleted by its generated id; the log line names the id rather than the instance name.
  auto deleted =
      run_launcher(dir, call_line(1, instance_command("cmd_delete_instance"), {{"id", beta_id}}));
  EXPECT_EQ(answer(deleted, 1)["value"], nullptr);
  EXPECT_EQ(deleted.log_count("[instance][INFO] Deleted " + beta_id), 1u);
  EXPECT_FALSE(fs::exists(instances / beta_id));

  // The last run sorts by Name: only Zulu is left, which shows the rename persisted and Beta is
  // gone.
  auto last =
      run_launcher(dir, call_line(1, instance_command("cmd_list_instances"), {{"sortBy", "Name"}}));
  EXPECT_EQ(names(answer(last, 1)["value"]), (std::vector<std::string>{"Zulu"}));
}

// An unknown sortBy value is refused by the shell before the command runs. Its error is a string
// naming the argument and the command, not an object with a kind.
TEST(HeadlessInstances, ABadSortOrderIsTheShellsArgumentError) {
  testing::TempDir dir;
  auto run =
      run_launcher(dir, call_line(1, instance_command("cmd_list_instances"), {{"sortBy", "Size"}}));
  Json refused = answer(run, 1);
  EXPECT_FALSE(refused["ok"].get<bool>());
  // Only the prefix is fixed, so the rest of the message may vary.
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with(
      "invalid args `sortBy` for command `cmd_list_instances`"))
      << refused;
}

}  // namespace
}  // namespace brask
