// The binding: error records, result codes, state names, texts both ways, making a session and
// what a destroyed one answers.
#include "multiplayer/quorrel.hpp"

#include <gtest/gtest.h>

#include <future>

#include "multiplayer/plugin_fixture.hpp"
#include "support/scoped_env.hpp"

namespace brask::multiplayer {
namespace {

using Kind = MultiplayerError::Kind;
using namespace std::string_literals;

TEST(MultiplayerError, RecordsAndTexts) {
  struct Case {
    MultiplayerError error;
    Json record;
    std::string display;
  } cases[] = {
      {MultiplayerError::io(std::make_error_code(std::errc::permission_denied)),
       {{"kind", "Io"}, {"message", "Permission denied (os error 13)"}},
       "Permission denied (os error 13)"},
      {MultiplayerError::of(Kind::ToStr),
       {{"kind", "ToStr"}, {"message", "failed to convert header to a str"}},
       "failed to convert header to a str"},
      {MultiplayerError::of(Kind::Network, "error sending request"),
       {{"kind", "Network"}, {"message", "error sending request"}},
       "error sending request"},
      {MultiplayerError::of(Kind::AllSourceFailed),
       {{"kind", "AllSourceFailed"}},
       "The library file could not be downloaded from all sources"},
      {MultiplayerError::of(Kind::LibLoader, "undefined symbol: x"),
       {{"kind", "LibLoader"}, {"message", "undefined symbol: x"}},
       "undefined symbol: x"},
      {MultiplayerError::of(Kind::ChecksumMismatch),
       {{"kind", "ChecksumMismatch"}},
       "The library file is broken"},
      {MultiplayerError::brask_quorrel(-4, "invalid room code"),
       {{"kind", "BraskQuorrel"},
        {"message", {{"code", -4}, {"description", "invalid room code"}}}},
       "Brask Quorrel returned an error (code -4): invalid room code"},
      {MultiplayerError::of(Kind::Aborted),
       {{"kind", "Aborted"}, {"message", "`Abortable` future has been aborted"}},
       "`Abortable` future has been aborted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_record(), c.record);
    // Json equality ignores key order; comparing the dumped texts makes the order of "kind" then
    // "message" part of the check.
    EXPECT_EQ(c.error.to_record().dump(), c.record.dump()) << "key order";
    EXPECT_EQ(c.error.display(), c.display);
  }
}

TEST(QuorrelBinding, ResultCodesAndStateNames) {
  EXPECT_TRUE(quorrel_result_to_error(0));
  // -10 and the positive 7 lie outside the table, so both read "unknown error".
  const std::pair<int, const char*> codes[] = {
      {-1, "invalid handle"},    {-2, "invalid argument"}, {-3, "bad state"},
      {-4, "invalid room code"}, {-5, "already active"},   {-6, "internal error"},
      {-7, "out of memory"},     {-8, "no event"},         {-9, "shutting down"},
      {-10, "unknown error"},    {7, "unknown error"},
  };
  for (const auto& [code, description] : codes) {
    EXPECT_EQ(quorrel_result_to_error(code).error(),
              MultiplayerError::brask_quorrel(code, description));
  }
  const char* names[] = {"waiting",          "host-scanning",  "host-starting", "host-ok",
                         "guest-connecting", "guest-starting", "guest-ok",      "exception",
                         "unknown",          "unknown"};
  for (std::uint32_t i = 0; i < std::size(names); ++i) EXPECT_EQ(state_name(i), names[i]);
  // The largest 32-bit index still maps to "unknown".
  EXPECT_EQ(state_name(4294967295u), "unknown");
}

TEST(QuorrelBinding, TextsBothWays) {
  EXPECT_EQ(c_text_or_empty(std::nullopt), "");
  // An embedded NUL empties the text instead of failing.
  EXPECT_EQ(c_text_or_empty("a\0b"s), "");
  EXPECT_EQ(c_text_or_empty("motd"), "motd");

  EXPECT_EQ(optional_c_text(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(optional_c_text("Steve").value(), "Steve");
  // An empty text stays present rather than becoming absent.
  EXPECT_EQ(optional_c_text(""s).value(), "");
  EXPECT_EQ(optional_c_text("a\0b"s).error(),
            MultiplayerError::brask_quorrel(-2, "invalid UTF-8 string"));

  EXPECT_EQ(text_from_library(nullptr, 5), "");
  EXPECT_EQ(text_from_library("abc", 0), "");
  EXPECT_EQ(text_from_library("abcdef", 3), "abc");
  // Each invalid byte becomes U+FFFD, encoded as the three bytes EF BF BD.
  EXPECT_EQ(text_from_library("a\xff\xfe", 3), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

class QuorrelSessionTest : public MultiplayerTest {
 protected:
  // Each test makes its own session straight from the fixture's library description, apart from
  // the plugin's live session.
  std::expected<QuorrelSession, MultiplayerError> make() {
    return create_quorrel_session(state().library, dir_ / "runtime");
  }
};

TEST_F(QuorrelSessionTest, CreationFailuresLeaveNothingBehind) {
  // Nothing is installed yet, so reading the file fails as Io with the system's text.
  EXPECT_EQ(make().error(),
            MultiplayerError::of(Kind::Io, "No such file or directory (os error 2)"));

  install();
  {
    testing::ScopedEnv fail(
        {{std::string(quorrel::kStandinFailVariable), "brask_quorrel_create=0"}});
    EXPECT_EQ(make().error(),
              MultiplayerError::brask_quorrel(-6, "brask_quorrel_create returned a null handle"));
  }
  {
    testing::ScopedEnv fail(
        {{std::string(quorrel::kStandinFailVariable), "brask_quorrel_configure=-3"}});
    // A configure failure passes its code through with the matching description.
    EXPECT_EQ(make().error(), MultiplayerError::brask_quorrel(-3, "bad state"));
  }
  // A file that is not a loadable library, with the digest it has: the loader's own text.
  testing::write_text(library_file(), std::string(4096, 'x'));
  // Giving the garbage its real digest makes verification pass, so the failure comes from the
  // loader itself.
  state().library.sha256 = sha256_of(library_file());
  auto garbage = make();
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, Kind::LibLoader);
  EXPECT_NE(garbage.error().message.find("invalid ELF header"), std::string::npos)
      << garbage.error().message;
}

TEST_F(QuorrelSessionTest, TheStateAsTheLibraryReportsIt) {
  install();
  auto session = make().value();
  auto handle =
      session.with_handle([](void* h) -> std::expected<void*, MultiplayerError> { return h; });
  auto set_state = session.module().entry<QuorrelTestSetStateFn>(quorrel::kTestSetState).value();
  struct Case {
    std::uint32_t index;
    const char* room;
    const char* detail;
    Json expected;
  } cases[] = {
      {3,
       "AB12-CD34-EF56-GH78",
       "{}",
       {{"version", 4},
        {"state", "host-ok"},
        {"room_code", "AB12-CD34-EF56-GH78"},
        {"detail", Json::object()}}},
      {9,
       "r\xff",
       R"({"peers":[1]})",
       {{"version", 4},
        {"state", "unknown"},
        {"room_code", "r\xEF\xBF\xBD"},
        {"detail", {{"peers", {1}}}}}},
      {0, "", "", {{"version", 4}, {"state", "waiting"}, {"room_code", ""}, {"detail", nullptr}}},
      {7,
       "",
       "{broken",
       {{"version", 4}, {"state", "exception"}, {"room_code", ""}, {"detail", nullptr}}},
  };
  // Index 9 reads as "unknown", the byte 0xFF in the room code as U+FFFD, and both an empty detail
  // and broken JSON read as null.
  for (const auto& c : cases) {
    set_state(*handle, 4, c.index, c.room, c.detail);
    auto state = read_session_state(session);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(session_state_to_json(*state).dump(), c.expected.dump());
  }
  auto outstanding = session.module().entry<QuorrelTestOutstandingFn>(quorrel::kTestOutstanding);
  EXPECT_EQ((*outstanding)(), 0);
}

TEST_F(QuorrelSessionTest, DestroyWaitsForCallsUnderWayAndRefusesLaterOnes) {
  install();
  auto session = make().value();
  auto calls = session.module().entry<QuorrelTestCallsFn>(quorrel::kTestCalls).value();
  std::promise<void> inside;
  std::promise<void> release;
  // This call holds the shared lock inside with_handle until `release` is set.
  auto call = std::async(std::launch::async, [&] {
    return session.with_handle([&](void* handle) -> std::expected<void, MultiplayerError> {
      inside.set_value();
      release.get_future().wait();
      QuorrelState raw{};
      auto get = session.entry<QuorrelGetStateFn>(quorrel::kGetState).value();
      auto free_state = session.entry<QuorrelFreeStateFn>(quorrel::kFreeState).value();
      if (get(handle, &raw) != 0) return std::unexpected(MultiplayerError::of(Kind::ToStr));
      free_state(&raw);
      return {};
    });
  });
  inside.get_future().wait();
  auto destroyed = std::async(std::launch::async, [&] { session.destroy(); });
  // After 50 ms, destroy still has not finished, which shows it is waiting for the shared lock.
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "the destruction waits for the call inside the handle";
  release.set_value();
  EXPECT_TRUE(call.get()) << "the call ran on a live handle";
  destroyed.get();
  EXPECT_EQ(calls(quorrel::kDestroy), 1u);

  auto before = calls(quorrel::kGetState);
  EXPECT_EQ(read_session_state(session).error(),
            MultiplayerError::brask_quorrel(-9, "shutting down"));
  // The get_state count is unchanged, so the refused call never reached the library.
  EXPECT_EQ(calls(quorrel::kGetState), before);
  session.destroy();
  // The second destroy finds the handle already cleared and calls nothing.
  EXPECT_EQ(calls(quorrel::kDestroy), 1u) << "a handle is destroyed once";
}

TEST_F(QuorrelSessionTest, ALibrarySwappedAfterTheCheckIsNeverLoaded) {
  install();
  auto verified = runtime_library::read_verified_library(library_file(), state().library.sha256);
  ASSERT_TRUE(verified);
  // Swapped by renaming another file over it, then changed in place.
  auto other = library_file().parent_path() / "other";
  std::filesystem::copy_file(kStandinWithoutVersion, other);
  // The rename replaces the directory entry, and the write then changes the new file in place.
  std::filesystem::rename(other, library_file());
  testing::write_text(library_file(), "changed in place");
  auto module = runtime_library::LoadedModule::load(*verified);
  ASSERT_TRUE(module) << module.error();
  // The version symbol exists only in the checked build, not in the build without version, so the
  // loaded module is the verified copy.
  EXPECT_TRUE((*module)->symbol(quorrel::kVersion)) << "the checked build was loaded";
}

}  // namespace
}  // namespace brask::multiplayer
