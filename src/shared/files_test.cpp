#include "shared/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "support/temp_dir.hpp"

namespace brask::shared {
namespace {

TEST(Files, AtomicWriteReplacesWholeAndSetsMode) {
  testing::TempDir dir;
  auto path = dir / "store.json";
  testing::write_text(path, "old content that is longer");
  ASSERT_TRUE(atomic_write(path, "new", static_cast<std::filesystem::perms>(0600)));
  EXPECT_EQ(testing::read_text(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Files, AtomicWriteFailureKeepsWhatWasThere) {
  testing::TempDir dir;
  // A folder in the store's place cannot be replaced by a file: the write fails, the folder and
  // its content stay, and no temporary file is left behind.
  testing::write_text(dir / "store.json" / "inner", "kept");
  EXPECT_FALSE(atomic_write(dir / "store.json", "new"));
  EXPECT_EQ(testing::read_text(dir / "store.json" / "inner"), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(atomic_write(dir / "missing-folder" / "store.json", "new"));
}

TEST(Files, PendingFileAppearsOnlyOnCommit) {
  testing::TempDir dir;
  auto path = dir / "lib.jar";
  const auto mode = static_cast<std::filesystem::perms>(0644);
  testing::write_text(path, "old");
  {
    auto part = PendingFile::try_lock_at(dir / "lib.jar.part", mode);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->write("half"));
    EXPECT_EQ(testing::read_text(path), "old");
  }
  // Dropped without commit: the partial file is gone, the old one untouched.
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar.part"));
  EXPECT_EQ(testing::read_text(path), "old");

  testing::write_text(dir / "lib.jar.part", "stale leftover of an earlier run");
  auto part = PendingFile::try_lock_at(dir / "lib.jar.part", mode);
  ASSERT_TRUE(part);
  ASSERT_TRUE(part->write("new"));
  ASSERT_TRUE(part->commit(path));
  EXPECT_EQ(testing::read_text(path), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar.part"));

  // A leftover that is a link must not lead the writing anywhere else.
  testing::write_text(dir / "elsewhere", "not ours");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "lib.jar.part");
  auto linked = PendingFile::try_lock_at(dir / "lib.jar.part", mode);
  ASSERT_TRUE(linked);
  ASSERT_TRUE(linked->write("newer"));
  ASSERT_TRUE(linked->commit(path));
  EXPECT_EQ(testing::read_text(dir / "elsewhere"), "not ours");
  EXPECT_EQ(testing::read_text(path), "newer");
  EXPECT_FALSE(std::filesystem::is_symlink(path));

  // Renamed at once, left for one sync of the file system later.
  auto unsynced = PendingFile::try_lock_at(dir / "lib.jar.part", mode);
  ASSERT_TRUE(unsynced);
  ASSERT_TRUE(unsynced->write("newest"));
  ASSERT_TRUE(unsynced->commit_unsynced(path));
  EXPECT_EQ(testing::read_text(path), "newest");
  EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar.part"));
  EXPECT_TRUE(sync_file_systems({dir.path(), path, dir.path()}));
  EXPECT_FALSE(sync_file_systems({dir.path(), dir / "missing"})) << "a place that is not there";
}

// A download's ".part" is one name for every launcher process sharing the folder: while one
// holds it, another is told to wait and changes nothing; once it is renamed into place or
// dropped, the next takes the name afresh.
TEST(Files, PendingFileAtANameAnotherHoldsWaitsForIt) {
  testing::TempDir dir;
  const auto mode = static_cast<std::filesystem::perms>(0644);
  auto part = dir / "lib.jar.part";
  for (bool commit : {true, false}) {
    auto first = PendingFile::try_lock_at(part, mode);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write("first"));
    // Another open file of the name, as another process has.
    auto second = PendingFile::try_lock_at(part, mode);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
    EXPECT_EQ(testing::read_text(part), "first");
    if (commit) {
      ASSERT_TRUE(first->commit_unsynced(dir / "lib.jar"));
    } else {
      first->discard();
    }
    auto then = PendingFile::try_lock_at(part, mode);
    ASSERT_TRUE(then) << commit;
    ASSERT_TRUE(then->write("second"));
    ASSERT_TRUE(then->commit(dir / "lib.jar"));
    EXPECT_EQ(testing::read_text(dir / "lib.jar"), "second");
    EXPECT_FALSE(std::filesystem::exists(part));
  }
  // Two writers that met a stale link at the name each removed it, the second after the first
  // had made its file there: the first's file lost its name to the second's. The first must not
  // rename the second's half-written file into place, nor remove it.
  for (bool commit : {true, false}) {
    auto first = PendingFile::try_lock_at(part, mode);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->write("first, whole"));
    ASSERT_EQ(::unlink(part.c_str()), 0);
    auto second = PendingFile::try_lock_at(part, mode);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->write("second, ha"));
    std::filesystem::remove(dir / "lib.jar");
    if (commit) {
      auto done = first->commit(dir / "lib.jar");
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), std::errc::resource_unavailable_try_again);
    } else {
      first->discard();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "lib.jar")) << commit;
    EXPECT_EQ(testing::read_text(part), "second, ha") << commit;
    ASSERT_TRUE(second->write("lf"));
    ASSERT_TRUE(second->commit(dir / "lib.jar"));
    EXPECT_EQ(testing::read_text(dir / "lib.jar"), "second, half") << commit;
  }
  // A second name of another file is never emptied through.
  testing::write_text(dir / "other", "kept");
  std::filesystem::create_hard_link(dir / "other", part);
  auto linked = PendingFile::try_lock_at(part, mode);
  ASSERT_TRUE(linked);
  linked->discard();
  EXPECT_EQ(testing::read_text(dir / "other"), "kept");
}

// What lies at the name is never touched, and the name never holds part of the text.
TEST(Files, CreateIfAbsentLeavesWhatIsThereAndCreatesWhole) {
  testing::TempDir dir;
  testing::write_text(dir / "elsewhere", "not ours");
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> place;
  } cases[] = {
      {"file", [](const auto& p) { testing::write_text(p, "the player's"); }},
      {"link", [&](const auto& p) { std::filesystem::create_symlink(dir / "elsewhere", p); }},
      {"dangling", [&](const auto& p) { std::filesystem::create_symlink(dir / "gone", p); }},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
  };
  for (const auto& c : cases) {
    testing::TempDir here;
    auto path = here / "options.txt";
    c.place(path);
    auto before = std::filesystem::symlink_status(path).type();
    auto created = create_if_absent(path, "lang:en_us\n");
    ASSERT_TRUE(created) << c.name << ": " << created.error().message();
    EXPECT_FALSE(*created) << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), before) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here.path()), {}), 1) << c.name;
  }
  EXPECT_EQ(testing::read_text(dir / "elsewhere"), "not ours");

  auto path = dir / "options.txt";
  auto created = create_if_absent(path, "lang:en_us\n", static_cast<std::filesystem::perms>(0600));
  ASSERT_TRUE(created);
  EXPECT_TRUE(*created);
  EXPECT_EQ(testing::read_text(path), "lang:en_us\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  EXPECT_FALSE(create_if_absent(dir / "missing-folder" / "options.txt", "x"));
}

TEST(Files, CreateIfAbsentCutShortLeavesNoPartOfTheFile) {
  testing::TempDir dir;
  auto path = dir / "options.txt";
  const std::string text(64 * 1024, 'x');
  auto limit_file_size = [] {
    rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
  };
  // Killed in the middle of its write (the file size limit's signal ends the process there).
  // Forked, not started anew, so that the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        limit_file_size();
        (void)create_if_absent(path, text);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  // What the killed write left is a temporary that start-up removes once it is old.
  const std::string_view stores[] = {"options.txt"};
  EXPECT_EQ(remove_stale_temporaries(dir.path(), stores, std::chrono::seconds(-60)), 1u);

  // A write that fails returns the failure and leaves nothing.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        limit_file_size();
        auto created = create_if_absent(path, text);
        std::_Exit(!created && created.error() == std::errc::file_too_large &&
                           !std::filesystem::exists(path) &&
                           std::filesystem::is_empty(path.parent_path())
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Files, MoveAsideKeepsEveryCopy) {
  testing::TempDir dir;
  auto path = dir / "config.toml";
  testing::write_text(path, "first");
  auto first = move_aside_corrupt(path, 1700000000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "config.toml.corrupt-1700000000");
  testing::write_text(path, "second");
  auto second = move_aside_corrupt(path, 1700000000);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(testing::read_text(*first), "first");
  EXPECT_EQ(testing::read_text(*second), "second");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Files, ReadFileTakesOnlyRegularFilesUpToItsCap) {
  testing::TempDir dir;
  testing::write_text(dir / "small", "12345");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::filesystem::create_symlink("/dev/urandom", dir / "random");
  std::filesystem::create_symlink(dir / "small", dir / "link-to-small");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string name;
    size_t cap;
    std::string content;  // when read
    std::errc error;      // when refused
  } cases[] = {
      {"small", 5, "12345", {}},
      {"link-to-small", 5, "12345", {}},
      {"small", 4, "", std::errc::file_too_large},
      {"fifo", 5, "", std::errc::invalid_argument},
      {"zero", 5, "", std::errc::invalid_argument},
      {"random", 5, "", std::errc::invalid_argument},
      {"folder", 5, "", std::errc::invalid_argument},
      {"missing", 5, "", std::errc::no_such_file_or_directory},
  };
  for (const auto& c : cases) {
    auto read = read_file(dir / c.name, c.cap);
    if (c.content.empty()) {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    } else {
      EXPECT_EQ(read, c.content) << c.name;
    }
  }
}

// Whether another holder (another open file description, as another process has) could take the
// store's file lock right now.
bool file_lock_free(const std::filesystem::path& store) {
  int fd = ::open(StoreLock::lock_file(store).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(Files, StoreLockHoldsTheFileLockUntilReleased) {
  testing::TempDir dir;
  auto store = dir / "favorites.json";
  StoreMutex in_process;
  {
    auto held = StoreLock::acquire(in_process, store);
    ASSERT_TRUE(held) << held.error().message;
    EXPECT_EQ(StoreLock::lock_file(store).filename(), "favorites.json.lock");
    EXPECT_FALSE(file_lock_free(store));
    EXPECT_FALSE(in_process.try_lock());
    // A move hands both locks over; the moved-from object releases nothing.
    StoreLock moved = std::move(*held);
    EXPECT_FALSE(file_lock_free(store));
  }
  EXPECT_TRUE(file_lock_free(store));
  ASSERT_TRUE(in_process.try_lock());
  in_process.unlock();
  // The lock file stays for the next holder; the store itself is never made.
  EXPECT_TRUE(std::filesystem::exists(StoreLock::lock_file(store)));
  EXPECT_FALSE(std::filesystem::exists(store));
}

// Another holder of the file lock: a child process that takes it and keeps it until killed.
struct ForeignHolder {
  pid_t pid = -1;
  explicit ForeignHolder(const std::filesystem::path& store) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    // Made before the fork: the child only calls what is safe in a copy of a threaded process.
    const std::string lock = StoreLock::lock_file(store).string();
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char byte = 1;
      [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the holder did not take the lock";
    ::close(ready[0]);
  }
  ~ForeignHolder() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(Files, StoreLockHeldElsewhereFailsAfterItsWaitNamingTheLockFile) {
  testing::TempDir dir;
  auto store = dir / "config.toml";
  StoreMutex in_process;
  {
    ForeignHolder holder(store);
    auto held = StoreLock::acquire(in_process, store, std::chrono::milliseconds(200));
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().code, std::errc::resource_unavailable_try_again);
    EXPECT_EQ(held.error().message,
              store.string() + " is being changed by another launcher process: its lock file " +
                  StoreLock::lock_file(store).string() + " is held; try again later");
    // Nothing stays held: the next change of this process is not kept waiting.
    ASSERT_TRUE(in_process.try_lock());
    in_process.unlock();
    // A change through the store's helper is not made, and `change` never runs.
    bool ran = false;
    auto changed = change_store({store, in_process}, [&](const StoreContent&) {
      ran = true;
      return StoreChange{"x", false};
    });
    EXPECT_FALSE(changed);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(std::filesystem::exists(store));
  }
  // Once the other process is gone, the lock is had at once.
  EXPECT_TRUE(StoreLock::acquire(in_process, store));
}

// Changes of this process queued behind one that waits for another process's lock: once it gives
// up, they give up too instead of each waiting the whole time again.
TEST(Files, StoreLockQueuedBehindAGiveUpDoesNotWaitAgain) {
  testing::TempDir dir;
  auto store = dir / "offline.json";
  StoreMutex in_process;
  ForeignHolder holder(store);
  std::expected<StoreLock, StoreError> first = std::unexpected(StoreError{});
  std::thread waiting(
      [&] { first = StoreLock::acquire(in_process, store, std::chrono::milliseconds(500)); });
  // The first change holds this process's lock while it waits for the file lock.
  while (in_process.try_lock()) {
    in_process.unlock();
    std::this_thread::yield();
  }
  auto queued = StoreLock::acquire(in_process, store, std::chrono::minutes(5));
  waiting.join();
  ASSERT_FALSE(first);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().message, first.error().message);
}

// Another process that keeps changing the store holds its lock again and again, and a poll may
// never find it free within one wait: while the store keeps changing the wait goes on, up to its
// limit of waits.
TEST(Files, StoreLockWaitsOnWhileTheHolderKeepsChangingTheStore) {
  testing::TempDir dir;
  auto store = dir / "favorites.json";
  StoreMutex in_process;
  struct Case {
    std::chrono::milliseconds wait;
    std::chrono::milliseconds busy_for;
    bool had;
  };
  for (auto [wait, busy_for, had] :
       {Case{std::chrono::milliseconds(400), std::chrono::milliseconds(1500), true},
        Case{std::chrono::milliseconds(100), std::chrono::seconds(8), false}}) {
    // A lock of its own open file: `flock` keeps it from this process's other files too.
    int fd = ::open(StoreLock::lock_file(store).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::atomic<bool> released = false;
    std::atomic<bool> stop = false;
    std::thread busy([&, busy_for] {
      auto end = std::chrono::steady_clock::now() + busy_for;
      for (int n = 0; !stop && std::chrono::steady_clock::now() < end; ++n) {
        testing::write_text(store, std::to_string(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      released = true;
      ::close(fd);
    });
    auto lock = StoreLock::acquire(in_process, store, wait);
    EXPECT_EQ(bool(lock), had) << busy_for.count();
    if (lock) {
      EXPECT_TRUE(released) << "had while the other holder still held it";
    }
    stop = true;
    busy.join();
  }
}

// The launcher's exit does not wait behind another process's lock: a wait under way ends at the
// exit request, while a lock that is free is still taken.
TEST(Files, StoreLockWaitEndsWithTheExitRequest) {
  testing::TempDir dir;
  auto store = dir / "config.toml";
  StoreMutex in_process;
  std::stop_source exit;
  end_store_lock_waits_on(exit.get_token());
  // The other cases of this program wait as usual, whatever becomes of this one.
  struct Restore {
    ~Restore() { end_store_lock_waits_on({}); }
  } restore;
  int fd = ::open(StoreLock::lock_file(store).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::thread exiting([&] {
    // The change holds this process's lock once it waits for the file lock.
    while (in_process.try_lock()) {
      in_process.unlock();
      std::this_thread::yield();
    }
    exit.request_stop();
  });
  auto waited = StoreLock::acquire(in_process, store, std::chrono::minutes(5));
  exiting.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().code, std::errc::operation_canceled);
  EXPECT_EQ(waited.error().message,
            store.string() + " is being changed by another launcher process: its lock file " +
                StoreLock::lock_file(store).string() +
                " is held; the launcher is exiting without this change");
  ::close(fd);
  EXPECT_TRUE(StoreLock::acquire(in_process, store));
}

TEST(Files, StoreLockReplacesWhatIsNotAPlainLockFile) {
  testing::TempDir dir;
  auto canary = dir / "canary";
  testing::write_text(canary, "unchanged");
  std::filesystem::create_directory(dir / "folder.json.lock");
  testing::write_text(dir / "folder.json.lock" / "inside", "kept");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "dangling.json.lock");
  std::filesystem::create_symlink(canary, dir / "canary.json.lock");
  std::filesystem::create_symlink("/dev/null", dir / "device.json.lock");
  ASSERT_EQ(::mkfifo((dir / "fifo.json.lock").c_str(), 0600), 0);
  for (std::string store :
       {"folder.json", "dangling.json", "canary.json", "device.json", "fifo.json"}) {
    StoreMutex in_process;
    auto changed = change_store({dir / store, in_process}, [](const StoreContent&) {
      return StoreChange{"saved", false};
    });
    ASSERT_TRUE(changed) << store << ": " << changed.error().message;
    EXPECT_EQ(testing::read_text(dir / store), "saved") << store;
    auto lock = StoreLock::lock_file(dir / store);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock))) << store;
  }
  // Nothing is made or written where a link led; what stood in a folder's place is kept.
  EXPECT_EQ(testing::read_text(canary), "unchanged");
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
  size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    auto name = entry.path().filename().string();
    if (name.starts_with("folder.json.lock.corrupt-")) {
      EXPECT_EQ(testing::read_text(entry.path() / "inside"), "kept");
      ++kept;
    }
    if (name.starts_with("fifo.json.lock.corrupt-")) ++kept;
  }
  EXPECT_EQ(kept, 2u);
}

TEST(Files, StoreLockThatCannotBeHadNamesItsLockFile) {
  testing::TempDir dir;
  StoreMutex in_process;
  // No folder for it: the store's own write would fail alike.
  auto nowhere = StoreLock::acquire(in_process, dir / "missing" / "store.json");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message,
            (dir / "missing" / "store.json").string() + ": No such file or directory (os error 2)");
  // A lock file that is there but cannot be opened (as one of another user could be).
  auto store = dir / "store.json";
  testing::write_text(StoreLock::lock_file(store), "");
  std::filesystem::permissions(StoreLock::lock_file(store), std::filesystem::perms::none);
  if (::access(StoreLock::lock_file(store).c_str(), R_OK) == 0) GTEST_SKIP() << "run as root";
  auto refused = StoreLock::acquire(in_process, store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Cannot use the lock file " +
                                         StoreLock::lock_file(store).string() +
                                         ": Permission denied (os error 13)");
  ASSERT_TRUE(in_process.try_lock());
  in_process.unlock();
}

TEST(Files, ChangeStoreReadsChangesAndWritesUnderTheLock) {
  testing::TempDir dir;
  auto store = dir / "list.json";
  StoreMutex in_process;
  struct Case {
    std::optional<std::string> before;  // nullopt: no file
    StoreChange change;
    std::string after;
    bool set_aside;
  } cases[] = {
      {std::nullopt, {"[1]", false}, "[1]", false},
      {"[1]", {"[1,2]", false}, "[1,2]", false},
      {"[1]", {std::nullopt, false}, "[1]", false},
      {"junk", {"[]", true}, "[]", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(store);
    if (c.before) testing::write_text(store, *c.before);
    StoreContent seen;
    auto changed = change_store({store, in_process}, [&](const StoreContent& found) {
      seen = found;
      return c.change;
    });
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_EQ(seen.text, c.before);
    EXPECT_EQ(seen.missing(), !c.before);
    EXPECT_EQ(testing::read_text(store), c.after);
    ASSERT_EQ(changed->set_aside.has_value(), c.set_aside);
    if (c.set_aside) {
      EXPECT_EQ(testing::read_text(*changed->set_aside), *c.before);
    }
  }
  // A folder in the store's place reads as an error, not as a missing store.
  std::filesystem::remove(store);
  std::filesystem::create_directory(store);
  auto changed = change_store({store, in_process}, [&](const StoreContent& found) {
    EXPECT_FALSE(found.missing());
    EXPECT_EQ(found.error, std::errc::invalid_argument);
    return StoreChange{};
  });
  EXPECT_TRUE(changed);
}

TEST(Files, OsErrorTextNamesTheCode) {
  auto missing = read_file("/nonexistent/brask/file", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(os_error_text(missing.error()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brask::shared
