#pragma once

// The multiplayer plugin in a test app, every command granted, the data folders in a temporary
// folder and the stand-in room library in its place under `runtime`; calls go through the
// command harness and events reach a recording outlet.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "folder/data_location.hpp"
#include "multiplayer/plugin.hpp"
#include "multiplayer/standin/test_controls.hpp"
#include "shared/digest.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace brask::multiplayer {

inline const std::filesystem::path kStandin = BRASK_QUORREL_STANDIN;
inline const std::filesystem::path kStandinWithoutVersion = BRASK_QUORREL_STANDIN_WITHOUT_VERSION;

inline std::string sha256_of(const std::filesystem::path& file) {
  return shared::digest_file(file, shared::DigestKind::Sha256).value();
}

class MultiplayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder::DataLocation location;
    location.root = dir_.path();
    location.runtime = dir_ / "runtime";
    app_.manage(std::make_shared<folder::DataLocation>(location));
    app_.register_plugin(make_multiplayer_plugin());
    std::set<std::string> granted;
    for (const auto& command : make_multiplayer_plugin().commands) {
      granted.insert("plugin:multiplayer|" + command.name);
    }
    app_.set_capabilities(granted);
    app_.build();
    app_.attach_outlet(events_);
  }

  PluginState& state() { return app_.state<PluginState>(); }
  std::filesystem::path library_file() { return state().library.file(dir_ / "runtime"); }

  // Puts a build of the stand-in where the launcher looks for the library and, for another
  // build than the default, makes its digest the expected one.
  void install(const std::filesystem::path& build = kStandin) {
    std::filesystem::create_directories(library_file().parent_path());
    std::filesystem::copy_file(build, library_file(),
                               std::filesystem::copy_options::overwrite_existing);
    if (build != kStandin) state().library.sha256 = sha256_of(build);
  }

  shell::Answer call(const std::string& command, Json args = Json::object()) {
    return harness_.call("plugin:multiplayer|" + command, std::move(args));
  }
  Json value(const std::string& command, Json args = Json::object()) {
    return harness_.value("plugin:multiplayer|" + command, std::move(args));
  }
  Json error(const std::string& command, Json args = Json::object()) {
    return harness_.error("plugin:multiplayer|" + command, std::move(args));
  }

  // A control of the stand-in loaded in the live session.
  template <class Fn>
  Fn control(const char* name) {
    auto session = ensure_quorrel_session(app_);
    EXPECT_TRUE(session) << (session ? "" : session.error().display());
    return session->module().entry<Fn>(name).value();
  }
  std::uint64_t calls(const char* entry_point) {
    return control<QuorrelTestCallsFn>(quorrel::kTestCalls)(entry_point);
  }
  void* handle() {
    auto session = ensure_quorrel_session(app_);
    return session->with_handle([](void* h) -> std::expected<void*, MultiplayerError> { return h; })
        .value();
  }

  // Another session of the loaded library, as a second launcher on this machine would have one,
  // destroyed when it goes out of scope.
  class OtherSession {
   public:
    explicit OtherSession(MultiplayerTest& test)
        : test_(test),
          destroy_(test.control<QuorrelDestroyFn>(quorrel::kDestroy)),
          handle_(test.control<QuorrelCreateFn>(quorrel::kCreate)()) {}
    ~OtherSession() { destroy_(handle_); }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;
    void* handle() const { return handle_; }
    // The session's state as the library reports it: {state (index), room_code, detail}.
    Json state() const {
      QuorrelState raw{};
      EXPECT_EQ(test_.control<QuorrelGetStateFn>(quorrel::kGetState)(handle_, &raw), quorrel::kOk);
      Json out = {{"state", raw.state},
                  {"room_code", std::string(raw.room_code, raw.room_code_length)},
                  {"detail", Json::parse(std::string(raw.detail, raw.detail_length))}};
      test_.control<QuorrelFreeStateFn>(quorrel::kFreeState)(&raw);
      return out;
    }

   protected:
    MultiplayerTest& test_;

   private:
    QuorrelDestroyFn destroy_;
    void* handle_;
  };

  // It hosts a room as `player`, with `code` or one the library makes up (whose loopback port
  // was free, so other test runs on the machine do not meet it).
  class OtherHost : public OtherSession {
   public:
    OtherHost(MultiplayerTest& test, const char* player, const char* code = nullptr)
        : OtherSession(test) {
      EXPECT_EQ(test.control<QuorrelCreateRoomFn>(quorrel::kCreateRoom)(handle(), player, code),
                quorrel::kOk);
      code_ = state()["room_code"];
    }
    const std::string& code() const { return code_; }

   private:
    std::string code_;
  };

  // It joins the room of `code` as `player`.
  class OtherGuest : public OtherSession {
   public:
    OtherGuest(MultiplayerTest& test, const std::string& code, const char* player)
        : OtherSession(test) {
      EXPECT_EQ(test.control<QuorrelJoinRoomFn>(quorrel::kJoinRoom)(handle(), code.c_str(), player),
                quorrel::kOk);
    }
  };

  // A valid room code that no room has: one the library made up, its room closed again.
  std::string free_room_code() { return OtherHost(*this, "nobody").code(); }

  std::vector<Json> session_events() const {
    std::vector<Json> out;
    for (const auto& [name, payload] : events_->events()) {
      if (name == kSessionEvent) out.push_back(payload);
    }
    return out;
  }

  testing::TempDir dir_;
  shell::App app_;
  testing::CommandHarness harness_{app_};
  std::shared_ptr<testing::RecordingOutlet> events_ = std::make_shared<testing::RecordingOutlet>();
};

}  // namespace brask::multiplayer
