/*
 * Checks the statistics file through the append function and the two commands. The tests cover its
 * exact written layout, which texts load and how failures are classed, a damaged file kept aside
 * with a warning, concurrent appends losing nothing, and a clock before the epoch writing nothing.
 * Each test uses its own temporary data folder, which the fixture installs as the app's
 * DataLocation root so the commands read the same file the appends write.
 */
#include "statistics/statistics.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "folder/data_location.hpp"
#include "statistics/plugin.hpp"
#include "support/command_harness.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::statistics {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

constexpr const char* kUuid = "069a79f4-44e9-4726-a5be-fca90e38aaf5";

// Dereferences the parse unchecked, so the UUID text passed must be valid.
ProfileKey key(ProfileKey::Kind kind, const char* uuid = kUuid) {
  return {kind, *shared::parse_uuid(uuid)};
}

// A clock fixed at the given second since the epoch; a negative value gives a time before it.
Clock at(long long seconds) {
  return [seconds] { return std::chrono::system_clock::time_point(std::chrono::seconds(seconds)); };
}

class Statistics : public ::testing::Test {
 protected:
  // Grants both commands, builds the app, then manages the DataLocation whose root the commands
  // read.
  void SetUp() override {
    app_.register_plugin(make_statistics_plugin());
    app_.set_capabilities({"plugin:statistics|cmd_get_statistics",
                           "plugin:statistics|cmd_get_statistics_by_profile"});
    app_.build();
    auto location = std::make_shared<folder::DataLocation>();
    location->root = dir_.path();
    app_.manage(location);
  }
  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return harness_.call("plugin:statistics|" + command, std::move(args));
  }
  fs::path file() const { return dir_ / "statistics.json"; }
  // Finds the files an append set aside; a prefix match, since the suffix is a time.
  std::vector<fs::path> kept_aside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (e.path().filename().string().starts_with("statistics.json.corrupt-")) {
        out.push_back(e.path());
      }
    }
    return out;
  }

  testing::TempDir dir_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
};

TEST_F(Statistics, TheFileAfterTwoLaunchesAndWhatTheCommandsAnswer) {
  // A fresh data folder: no launch has ended yet, so there is nothing to list (not an error).
  auto fresh = call("cmd_get_statistics");
  ASSERT_TRUE(fresh) << fresh.error();
  // Json::array() is the empty list, not null.
  EXPECT_EQ(*fresh, Json::array());

  ASSERT_TRUE(append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Microsoft), "Survival",
                                      at(1700000000)));
  ASSERT_TRUE(append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Offline), "Creative",
                                      at(1700000100)));
  // Entries appear in append order; both share kUuid and differ only in kind, which the filter
  // cases below rely on.
  EXPECT_EQ(read_text(file()), R"([
  {
    "profile": {
      "Microsoft": "069a79f4-44e9-4726-a5be-fca90e38aaf5"
    },
    "instance_id": "Survival",
    "launch_at_unix_secs": 1700000000
  },
  {
    "profile": {
      "Offline": "069a79f4-44e9-4726-a5be-fca90e38aaf5"
    },
    "instance_id": "Creative",
    "launch_at_unix_secs": 1700000100
  }
])");
  auto all = call("cmd_get_statistics");
  ASSERT_TRUE(all);
  // The command answers the file's own JSON, adding and dropping nothing.
  EXPECT_EQ(*all, Json::parse(read_text(file())));

  // The same UUID under another kind is another account; any written form of the UUID matches.
  auto offline = call("cmd_get_statistics_by_profile",
                      {{"profile", {{"Offline", "{069A79F4-44E9-4726-A5BE-FCA90E38AAF5}"}}}});
  ASSERT_TRUE(offline);
  ASSERT_EQ(offline->size(), 1u);
  EXPECT_EQ((*offline)[0]["instance_id"], "Creative");
  auto none = call("cmd_get_statistics_by_profile", {{"profile", {{"Yggdrasil", kUuid}}}});
  EXPECT_EQ(none.value(), Json::array());
  // The urn form without hyphens also matches the Microsoft entry.
  EXPECT_EQ(call("cmd_get_statistics_by_profile",
                 {{"profile", {{"Microsoft", "urn:uuid:069a79f444e94726a5befca90e38aaf5"}}}})
                ->size(),
            1u);
}

TEST_F(Statistics, ProfileArgumentsThatAreNoProfileAreRefused) {
  // Four refusals: a bare kind name, an unknown kind, a value that is no UUID, and two keys at
  // once.
  for (Json profile : {Json("Microsoft"), Json::parse(R"({"Mojang": "x"})"),
                       Json::parse(R"({"Microsoft": "not-a-uuid"})"),
                       Json::parse(R"({"Microsoft": "a", "Offline": "b"})")}) {
    auto answer = call("cmd_get_statistics_by_profile", {{"profile", profile}});
    ASSERT_FALSE(answer) << profile;
    EXPECT_TRUE(answer.error().get<std::string>().starts_with(
        "invalid args `profile` for command `cmd_get_statistics_by_profile`"))
        << answer.error();
  }
}

TEST_F(Statistics, ReadingForms) {
  // An unknown key is ignored, an entry written as a three-element array reads, and trailing white
  // space is allowed; a missing field, a bare kind as profile, trailing text or non-JSON fails.
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"[]", true},
      {R"([{"profile":{"Offline":"069a79f444e94726a5befca90e38aaf5"},"instance_id":"a",)"
       R"("launch_at_unix_secs":1,"extra":true}])",
       true},
      {R"([[{"Yggdrasil":"069a79f4-44e9-4726-a5be-fca90e38aaf5"},"a",1]]  )", true},
      {R"([{"profile":{"Offline":"069a79f4-44e9-4726-a5be-fca90e38aaf5"},"instance_id":"a"}])",
       false},
      {R"([{"profile":"Microsoft","instance_id":"a","launch_at_unix_secs":1}])", false},
      {"[] x", false},
      {"not json", false},
  };
  // Each case overwrites the file; every refusal must be JsonParse, since all these texts are
  // valid UTF-8.
  for (const auto& c : cases) {
    write_text(file(), c.text);
    auto loaded = load_statistics(dir_.path());
    EXPECT_EQ(loaded.has_value(), c.reads) << c.text;
    if (!loaded) {
      EXPECT_EQ(loaded.error().kind, StatisticsError::Kind::JsonParse) << c.text;
    }
  }
  // A byte that is not valid UTF-8 fails as Io before any JSON parsing, in the record shape
  // to_record gives.
  write_text(file(), "[\"\xff\"]");
  EXPECT_EQ(load_statistics(dir_.path()).error().to_record(),
            Json::parse(R"({"kind":"Io","message":"stream did not contain valid UTF-8"})"));
}

TEST_F(Statistics, AnExtraKeyIsDroppedByTheNextAppend) {
  write_text(file(), R"([{"profile":{"Offline":")" + std::string(kUuid) +
                         R"("},"instance_id":"a","launch_at_unix_secs":1,"extra":true}])");
  ASSERT_TRUE(append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Offline), "b", at(2)));
  auto entries = load_statistics(dir_.path()).value();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].instance_id, "a");
  // The append rewrites the file from the parsed entries, so the unknown key is gone while the old
  // entry stays first.
  EXPECT_EQ(read_text(file()).find("extra"), std::string::npos);
}

TEST_F(Statistics, ADamagedFileIsKeptAsideBeforeANewListBegins) {
  write_text(file(), "[{\"profile\": broken");
  // Reading reports the damage without altering the file; only the append sets it aside.
  auto damaged = call("cmd_get_statistics");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error()["kind"], "JsonParse");
  testing::LogCapture log;
  ASSERT_TRUE(
      append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Microsoft), "a", at(1700000000)));
  auto kept = kept_aside();
  ASSERT_EQ(kept.size(), 1u);
  // Named by the append's clock, with the damaged text kept as it was.
  EXPECT_EQ(kept[0].filename(), "statistics.json.corrupt-1700000000");
  EXPECT_EQ(read_text(kept[0]), "[{\"profile\": broken");
  // The new list holds only the new launch.
  EXPECT_EQ(load_statistics(dir_.path())->size(), 1u);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[statistics][WARN] statistics.json could not be read ("),
            std::string::npos);
  EXPECT_NE(lines[0].find("kept it as statistics.json.corrupt-1700000000"), std::string::npos);
  // A missing file is no damage: nothing more is kept aside.
  fs::remove(file());
  // Time 5 would name a second kept file if a missing file counted as damage; the count staying at
  // one shows it does not.
  ASSERT_TRUE(append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Microsoft), "b", at(5)));
  EXPECT_EQ(kept_aside().size(), 1u);
}

TEST_F(Statistics, AppendsEndingTogetherLoseNoEntry) {
  std::vector<std::thread> threads;
  // Eight threads of ten appends at the same time: 80 entries and no kept-aside file show that no
  // append wrote over another and none read a half-written list.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto r = append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Offline),
                                         std::to_string(t) + "-" + std::to_string(i), at(1));
        EXPECT_TRUE(r);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_statistics(dir_.path())->size(), 80u);
  EXPECT_TRUE(kept_aside().empty());
}

TEST_F(Statistics, AClockBeforeTheEpochWritesNothing) {
  // A clock five seconds before the epoch.
  auto r = append_statistics_entry(dir_.path(), key(ProfileKey::Kind::Offline), "a", at(-5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Incorrect system time");
  // Refused before the store is touched, so no file exists.
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace brask::statistics
