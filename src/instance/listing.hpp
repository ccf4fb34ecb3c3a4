#pragma once

// The instance list: every folder of `instances` with a usable instance.toml, in one of four
// orders. Anything else in the folder (stray files, links, folders without instance.toml) is
// passed over without a word; a folder whose instance.toml cannot be read as an instance (damaged,
// or naming a loader this launcher does not know) is passed over with a warning naming it, once
// a process.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <vector>

#include "instance/error.hpp"
#include "instance/records.hpp"

namespace brask::instance {

// An instance.toml larger than this is not read (decimal; exactly this many bytes is read).
inline constexpr std::size_t kMaxListedInstanceFile = 2'000'000;

// Creates `instances` when missing, then lists and sorts. A data folder that refuses files
// (read-only, full) and has no `instances` lists empty. Fails (`Io`) only when the folder cannot
// be created otherwise or cannot be listed, or an entry of the listing cannot be read.
std::expected<std::vector<Instance>, InstanceError> list_instances(
    const std::filesystem::path& instances, InstanceSortBy order);

// Sorts records stably in place; ties keep their order. `folders[i]` is the folder of
// `list[i]`, whose logs give the play time.
void sort_instances(std::vector<Instance>& list, InstanceSortBy order,
                    const std::vector<std::filesystem::path>& folders);

}  // namespace brask::instance
