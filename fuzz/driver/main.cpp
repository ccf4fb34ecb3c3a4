// The short fuzzing pass: runs a target over its committed corpus, then over a number of
// deterministic mutations of it, under the sanitizers of the build. CTest runs it for every
// target, so an input that once broke a parser breaks the build again if the fault comes back.
// `make fuzz` replays the campaigns' findings with it too (with a leak check after every input,
// which AFL++'s persistent loop cannot do). One program holds every target and runs the one
// named first:
//
//   brask_fuzz <target> [--mutations N] [--seed S] [--dict FILE]... [--max-len BYTES]
//                       [--hang-ms MS] [--leak-check-each] [--artifacts DIR] PATH...
//
// A failing input is written to the artifacts folder as crash-, hang- or leak-<digest> before
// the process ends, and its path is printed.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_target.hpp"
#include "mutator.hpp"

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace brask::fuzz {
namespace {

// The targets by name, filled while the program starts; a function's static, so that it exists
// before the first target's file adds to it whatever order the files' initialisers run in.
std::map<std::string_view, TestOneInput>& target_table() {
  static std::map<std::string_view, TestOneInput> table;
  return table;
}

}  // namespace

bool add_target(std::string_view name, TestOneInput test_one_input) {
  if (!target_table().emplace(name, test_one_input).second) {
    // Two files claiming a name would leave one of them never run under it.
    std::fprintf(stderr, "fuzz: two targets are named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
  }
  return true;
}

}  // namespace brask::fuzz

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::uint64_t mutations = 0;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> dictionaries;
  std::size_t max_len = std::size_t{1} << 20;
  std::uint64_t hang_ms = 10'000;
  bool leak_check_each = false;
  std::filesystem::path artifacts = ".";
  std::vector<std::filesystem::path> paths;
};

// The input being run, for the handlers that save it when the process dies. Written only by the
// main thread between runs.
std::string g_current;
char g_artifact_prefix[4096] = "./";
std::atomic<bool> g_saved{false};

// Writes the current input as <kind>-<digest> with async-signal-safe calls only.
void save_current(const char* kind) {
  if (g_saved.exchange(true)) return;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : g_current) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[4200];
  int length = std::snprintf(name, sizeof name, "%s%s-%016llx", g_artifact_prefix, kind,
                             static_cast<unsigned long long>(hash));
  if (length <= 0) return;
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::size_t done = 0;
    while (done < g_current.size()) {
      auto n = ::write(fd, g_current.data() + done, g_current.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  char line[4300];
  int line_length = std::snprintf(
      line, sizeof line, "\nfuzz: the failing input (%zu bytes) is %s\n", g_current.size(), name);
  if (line_length > 0) {
    auto ignored = ::write(2, line, static_cast<std::size_t>(line_length));
    (void)ignored;
  }
}

void on_death() { save_current("crash"); }

void on_signal(int signal) {
  save_current("crash");
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Ends the process when one input runs longer than the limit: a parser that loops forever.
class Watchdog {
 public:
  explicit Watchdog(std::uint64_t limit_ms) : limit_(std::chrono::milliseconds(limit_ms)) {
    thread_ = std::thread([this] { watch(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void started() { started_.store(Clock::now().time_since_epoch().count()); }
  void finished() { started_.store(0); }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
      auto since = started_.load();
      if (since == 0) continue;
      auto running = Clock::now() - Clock::time_point(Clock::duration(since));
      if (running > limit_) {
        std::fprintf(stderr, "fuzz: one input has run for more than %lld ms\n",
                     static_cast<long long>(limit_.count()));
        save_current("hang");
        std::_Exit(1);
      }
    }
  }

  std::chrono::milliseconds limit_;
  std::atomic<Clock::rep> started_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: brask_fuzz <target> [--mutations N] [--seed S] [--dict FILE]... "
               "[--max-len BYTES] [--hang-ms MS] [--leak-check-each] [--artifacts DIR] PATH...\n"
               "targets:",
               why);
  for (const auto& [name, test_one_input] : brask::fuzz::target_table()) {
    std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
  }
  std::fprintf(stderr, "\n");
  std::exit(2);
}

// The target named by the first argument.
brask::fuzz::TestOneInput read_target(int argc, char** argv) {
  if (argc < 2) usage("no target given");
  const auto& table = brask::fuzz::target_table();
  auto found = table.find(argv[1]);
  if (found == table.end()) {
    std::fprintf(stderr, "fuzz: there is no target %s\n", argv[1]);
    usage("no such target");
  }
  return found->second;
}

std::uint64_t number_argument(const char* text) {
  char* end = nullptr;
  auto value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') usage("not a number");
  return value;
}

// The options after the target's name.
Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage("an option lacks its value");
      return argv[++i];
    };
    if (arg == "--mutations") {
      options.mutations = number_argument(value());
    } else if (arg == "--seed") {
      options.seed = number_argument(value());
    } else if (arg == "--dict") {
      options.dictionaries.emplace_back(value());
    } else if (arg == "--max-len") {
      options.max_len = number_argument(value());
    } else if (arg == "--hang-ms") {
      options.hang_ms = number_argument(value());
    } else if (arg == "--leak-check-each") {
      options.leak_check_each = true;
    } else if (arg == "--artifacts") {
      options.artifacts = value();
    } else if (arg.starts_with("--")) {
      usage("unknown option");
    } else {
      options.paths.emplace_back(arg);
    }
  }
  return options;
}

// Every regular file under the paths, in name order, so that runs are the same everywhere.
std::vector<std::string> read_corpus(const Options& options) {
  std::vector<std::filesystem::path> files;
  for (const auto& path : options.paths) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else if (std::filesystem::is_regular_file(path)) {
      files.push_back(path);
    } else {
      std::fprintf(stderr, "fuzz: %s is neither a file nor a folder\n", path.c_str());
      std::exit(2);
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> inputs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > options.max_len) bytes.resize(options.max_len);
    inputs.push_back(std::move(bytes));
  }
  return inputs;
}

}  // namespace

int main(int argc, char** argv) {
  brask::fuzz::TestOneInput test_one_input = read_target(argc, argv);
  Options options = read_options(argc, argv);
  if (options.paths.empty()) usage("no corpus given");

  std::snprintf(g_artifact_prefix, sizeof g_artifact_prefix, "%s/",
                options.artifacts.string().c_str());
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(s, on_signal);

  std::vector<std::string> dictionary;
  for (const auto& file : options.dictionaries) {
    auto tokens = brask::fuzz::read_dictionary(file);
    if (!tokens) {
      std::fprintf(stderr, "fuzz: %s\n", tokens.error().c_str());
      return 2;
    }
    dictionary.insert(dictionary.end(), tokens->begin(), tokens->end());
  }
  std::vector<std::string> corpus = read_corpus(options);
  if (corpus.empty()) corpus.emplace_back();

  Watchdog watchdog(options.hang_ms);
  Clock::duration slowest{};
  auto run = [&](std::string input) {
    g_current = std::move(input);
    auto start = Clock::now();
    watchdog.started();
    test_one_input(reinterpret_cast<const std::uint8_t*>(g_current.data()), g_current.size());
    watchdog.finished();
    slowest = std::max(slowest, Clock::now() - start);
    if (options.leak_check_each && __lsan_do_recoverable_leak_check &&
        __lsan_do_recoverable_leak_check() != 0) {
      save_current("leak");
      std::_Exit(1);
    }
  };

  auto start = Clock::now();
  for (const auto& input : corpus) run(input);
  brask::fuzz::Mutator mutator(options.seed, std::move(dictionary), options.max_len);
  brask::fuzz::SplitMix64 pick(options.seed ^ 0x5bd1e995ULL);
  for (std::uint64_t i = 0; i < options.mutations; ++i) {
    const auto& base = corpus[pick.below(corpus.size())];
    const auto& other = corpus[pick.below(corpus.size())];
    run(mutator.mutate(base, other));
  }
  auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("fuzz: %zu inputs of the corpus and %llu mutations in %.2f s, slowest %.1f ms\n",
              corpus.size(), static_cast<unsigned long long>(options.mutations), seconds,
              std::chrono::duration<double, std::milli>(slowest).count());
  return 0;
}
