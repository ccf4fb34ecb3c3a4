#include "instance/listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "instance/log_targets.hpp"
#include "instance/playtime.hpp"
#include "instance/store.hpp"
#include "instance/version_order.hpp"
#include "log/log.hpp"
#include "shared/files.hpp"
#include "shared/merge_sort.hpp"
#include "shared/utf8.hpp"

namespace brask::instance {
namespace {

// Whether the entry is a folder in its own right (a link to one is not).
bool is_plain_folder(int dir_fd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The folder's instance.toml as an instance, or why it is not one: an empty text when there is no
// such file (a folder being created, or no instance at all). The size and kind checks come
// first, so that nothing large is read.
std::expected<InstanceConfig, std::string> read_listed_instance(
    const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat((folder / "instance.toml").c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected("");
    return std::unexpected(shared::os_error_text({errno, std::system_category()}));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected("it is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxListedInstanceFile) {
    return std::unexpected(fmt::format("it is larger than {} bytes", kMaxListedInstanceFile));
  }
  return read_instance_file(folder, kMaxListedInstanceFile);
}

// An instance the list passes over (an instance.toml from a newer launcher naming a loader this
// one does not know, a damaged one) is named once a process: the page lists again and again.
void warn_skipped_instance(const std::filesystem::path& folder, const std::string& reason) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.emplace(folder.string(), reason).second) return;
  }
  log::warn(log_targets::kInstance,
            "Skipped the instance folder {}: its instance.toml cannot be read: {}", folder.string(),
            reason);
}

// The names of the plain folders in `instances`, made first when missing. A data folder that
// refuses files (read-only, full) and was never set up has none.
std::expected<std::vector<std::string>, InstanceError> instance_folder_names(
    const std::filesystem::path& instances) {
  std::error_code ec;
  std::filesystem::create_directories(instances, ec);
  if (ec) {
    struct stat st {};
    bool absent = ::lstat(instances.c_str(), &st) != 0 && errno == ENOENT;
    if (absent && shared::refuses_writes(ec)) return std::vector<std::string>{};
    return std::unexpected(InstanceError::io(ec));
  }
  DIR* dir = ::opendir(instances.c_str());
  if (!dir) return std::unexpected(InstanceError::io_from_errno());
  std::unique_ptr<DIR, int (*)(DIR*)> close(dir, ::closedir);
  int dir_fd = ::dirfd(dir);

  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) return std::unexpected(InstanceError::io_from_errno());
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !is_plain_folder(dir_fd, *entry)) continue;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

void sort_instances(std::vector<Instance>& list, InstanceSortBy order,
                    const std::vector<std::filesystem::path>& folders) {
  switch (order) {
    case InstanceSortBy::Name:
      shared::stable_merge_sort(
          list, [](const Instance& a, const Instance& b) { return a.config.name < b.config.name; });
      return;
    case InstanceSortBy::Version: {
      // Keys are read once; the comparison itself may be inconsistent (see version_order.hpp).
      std::vector<std::pair<GameVersionKey, Instance>> keyed;
      keyed.reserve(list.size());
      for (auto& instance : list) {
        keyed.emplace_back(parse_version_key(instance.config.runtime.minecraft),
                           std::move(instance));
      }
      shared::stable_merge_sort(keyed, [](const auto& a, const auto& b) {
        return compare_version_keys(a.first, b.first) > 0;
      });
      for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
      return;
    }
    case InstanceSortBy::Playtime: {
      // Each key is computed once, before the sort; an instance whose logs cannot be read
      // counts 0.
      std::vector<std::uint64_t> seconds(list.size());
      tbb::parallel_for(tbb::blocked_range<size_t>(0, list.size()), [&](const auto& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
          seconds[i] = calculate_playtime(folders[i]).value_or(0);
        }
      });
      std::vector<std::pair<std::uint64_t, Instance>> keyed;
      keyed.reserve(list.size());
      for (size_t i = 0; i < list.size(); ++i) keyed.emplace_back(seconds[i], std::move(list[i]));
      shared::stable_merge_sort(keyed,
                                [](const auto& a, const auto& b) { return a.first > b.first; });
      for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
      return;
    }
    case InstanceSortBy::LastPlayed:
      shared::stable_merge_sort(list, [](const Instance& a, const Instance& b) {
        return a.last_played.value_or(0) > b.last_played.value_or(0);
      });
      return;
    case InstanceSortBy::kCount:
      return;
  }
}

std::expected<std::vector<Instance>, InstanceError> list_instances(
    const std::filesystem::path& instances, InstanceSortBy order) {
  auto found = instance_folder_names(instances);
  if (!found) return std::unexpected(std::move(found.error()));
  const auto& names = *found;

  // Each folder is read on its own, so the records are built in parallel; they keep the order
  // of the folder listing, as if built one after another.
  std::vector<std::optional<Instance>> built(names.size());
  std::vector<std::optional<std::string>> skipped(names.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, names.size()), [&](const auto& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      auto folder = instances / names[i];
      auto config = read_listed_instance(folder);
      if (!config) {
        skipped[i] = std::move(config.error());
        continue;
      }
      built[i] = assemble_instance(folder, shared::utf8_lossy(names[i]), std::move(*config));
    }
  });
  for (size_t i = 0; i < names.size(); ++i) {
    if (skipped[i] && !skipped[i]->empty())
      warn_skipped_instance(instances / names[i], *skipped[i]);
  }
  std::vector<Instance> list;
  std::vector<std::filesystem::path> folders;
  for (size_t i = 0; i < built.size(); ++i) {
    if (!built[i]) continue;
    list.push_back(std::move(*built[i]));
    folders.push_back(instances / names[i]);
  }
  sort_instances(list, order, folders);
  log::info(log_targets::kInstance, "Loaded {} instances", list.size());
  return list;
}

}  // namespace brask::instance
