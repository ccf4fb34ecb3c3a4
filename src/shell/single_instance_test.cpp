#include "shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <vector>

#include "support/temp_dir.hpp"

namespace brask::shell {
namespace {

TEST(SingleInstance, SecondClaimHandsOverToTheFirst) {
  testing::TempDir dir;
  auto first = SingleInstance::claim(dir.path(), "app.test", {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->outcome, SingleInstance::Outcome::claimed);
  std::promise<Handover> received;
  first->owner->serve([&](Handover h) { received.set_value(std::move(h)); });

  Handover mine{{"/usr/bin/brask-launcher", "brask-launcher://x?code=1", "ünï cödé"}, "/home/a b"};
  auto second = SingleInstance::claim(dir.path(), "app.test", mine);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->outcome, SingleInstance::Outcome::handed_over);
  auto got = received.get_future().get();
  EXPECT_EQ(got.argv, mine.argv);
  EXPECT_EQ(got.cwd, mine.cwd);

  // Given up, the claim goes to the next start; a stale socket file is no obstacle.
  first->owner->release();
  auto third = SingleInstance::claim(dir.path(), "app.test", {{"third"}, "/"});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->outcome, SingleInstance::Outcome::claimed);
}

TEST(SingleInstance, AStalledPeerDelaysNoOtherHandOver) {
  testing::TempDir dir;
  auto first = SingleInstance::claim(dir.path(), "app.test", {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error();
  std::atomic<int> received{0};
  first->owner->serve([&](Handover) { ++received; });
  // Peers that connect and then say nothing; each is dropped only after seconds.
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto path = (dir / "app.test.sock").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    stalled.push_back(fd);
  }
  // Served beside them, well before the first of them is given up.
  auto second =
      SingleInstance::claim(dir.path(), "app.test", {{"second"}, "/"}, std::chrono::seconds(2));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->outcome, SingleInstance::Outcome::handed_over);
  EXPECT_EQ(received, 1);
  for (int fd : stalled) ::close(fd);
}

TEST(SingleInstance, ALauncherThatNeverAnswersFailsTheHandOver) {
  testing::TempDir dir;
  auto first = SingleInstance::claim(dir.path(), "app.test", {{"first"}, "/"});
  ASSERT_TRUE(first);
  // Claimed but not serving: the second start waits for the answer, then gives up.
  auto second = SingleInstance::claim(dir.path(), "app.test", {{"second"}, "/"},
                                      std::chrono::milliseconds(200));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "the running launcher did not take the hand-over");
}

TEST(SingleInstance, FolderIsAPrivateOneOfThisUser) {
  testing::TempDir dir;
  auto runtime = dir / "runtime";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(single_instance_folder("app.test", runtime.string(), dir / "tmp").value(), runtime);

  // A runtime folder open to others is passed over for a private folder below the temp folder.
  ::chmod(runtime.c_str(), 0755);
  std::filesystem::create_directories(dir / "tmp");
  auto fallback = single_instance_folder("app.test", runtime.string(), dir / "tmp");
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(*fallback, dir / "tmp" / ("app.test-" + std::to_string(::geteuid())));
  struct stat st {};
  ASSERT_EQ(::stat(fallback->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(single_instance_folder("app.test", std::nullopt, dir / "tmp").value(), *fallback);

  // A folder of that name that others may enter is refused, never used.
  ::chmod(fallback->c_str(), 0777);
  auto refused = single_instance_folder("app.test", std::nullopt, dir / "tmp");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fallback->string() + " is not a private folder of this user");
  // And so is a link in its place.
  std::filesystem::remove(*fallback);
  std::filesystem::create_directory_symlink(runtime, *fallback);
  EXPECT_FALSE(single_instance_folder("app.test", std::nullopt, dir / "tmp"));
}

}  // namespace
}  // namespace brask::shell
