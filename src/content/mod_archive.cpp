/*
 * Wraps a zip reader so that each entry the mod metadata readers pull out passes a cap for its use
 * and a running total for the whole file. Each ModArchive owns an Impl holding the zip, its
 * nesting depth, a label for log lines and a FileBudget. open_file and open_bytes each start a
 * fresh budget, while open_nested hands the same budget to the inner archive, so bytes inflated at
 * any depth count against one total. A read checks the entry's recorded size against its use's
 * cap, then against what is left of the total, charges the budget and only then inflates.
 */
#include "content/mod_archive.hpp"

#include <algorithm>

#include "content/log_targets.hpp"
#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/utf8.hpp"
#include "shared/zip_archive.hpp"

namespace brask::content {
namespace {

// What every archive of one file shares: the caps and the bytes inflated so far.
struct FileBudget {
  ArchiveLimits limits;
  // Sum of the sizes charged by reads so far; it only grows, and a read that later fails to
  // inflate stays charged.
  std::uint64_t inflated = 0;
};

std::uint64_t cap_of(const ArchiveLimits& limits, EntryUse use) {
  switch (use) {
    case EntryUse::Metadata:
      return limits.metadata_entry;
    case EntryUse::Icon:
      return limits.icon;
    case EntryUse::NestedJar:
      return limits.nested_jar;
  }
  // Reached only for a value outside the enum; a cap of 0 skips such a read unless the entry is
  // empty.
  return 0;
}

std::string_view use_name(EntryUse use) {
  switch (use) {
    case EntryUse::Metadata:
      return "metadata entry";
    case EntryUse::Icon:
      return "icon";
    case EntryUse::NestedJar:
      return "nested jar";
  }
  return "entry";
}

}  // namespace

struct ModArchive::Impl {
  // Shared so that nested archives charge one total; read mutates it through a const Impl because
  // constness does not reach the pointee.
  std::shared_ptr<FileBudget> budget;
  int depth = 0;
  std::string label;
  shared::ZipArchive zip;

  std::optional<std::string> read(std::size_t index, EntryUse use) const;
};

std::optional<std::string> ModArchive::Impl::read(std::size_t index, EntryUse use) const {
  auto info = zip.entry_info(index);
  if (!info) return std::nullopt;
  const ArchiveLimits& limits = budget->limits;
  std::uint64_t cap = cap_of(limits, use);
  std::string_view name = zip.entry_name(index);
  if (info->size > cap) {
    log::warn(log_targets::kModArchives,
              "Skipped the {} \"{}\" of {}: it inflates to {} bytes, more than {}", use_name(use),
              name, label, info->size, cap);
    return std::nullopt;
  }
  // This is the room left in the total, and the min keeps the subtraction from wrapping. With a
  // total of 256 MiB and 250 MiB charged, a 7 MiB entry is skipped and a 6 MiB one is read.
  if (info->size > limits.total_inflated - std::min(budget->inflated, limits.total_inflated)) {
    log::warn(log_targets::kModArchives,
              "Skipped the {} \"{}\" of {}: the file would inflate to more than {} bytes in all",
              use_name(use), name, label, limits.total_inflated);
    return std::nullopt;
  }
  // Charged before inflating, so a read that fails still spends its share of the total.
  budget->inflated += info->size;
  auto bytes = zip.read(index, info->size);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

ModArchive::ModArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModArchive::ModArchive(ModArchive&&) noexcept = default;
ModArchive& ModArchive::operator=(ModArchive&&) noexcept = default;
ModArchive::~ModArchive() = default;

std::expected<ModArchive, ContentError> ModArchive::open_file(const std::filesystem::path& path,
                                                              const ArchiveLimits& limits) {
  // A pipe or device in the mods folder must not hold the listing: it is no mod file.
  auto zip = shared::ZipArchive::open_file(path);
  if (!zip) {
    // Only I/O failures keep their error code; every other open failure reads as a file that is no
    // mod.
    if (zip.error().kind == shared::ZipOpenError::Kind::Io) {
      return std::unexpected(ContentError::io(zip.error().code));
    }
    return std::unexpected(ContentError::not_a_mod_file());
  }
  // Each top-level file starts at depth 0 with its own budget and its path as the label.
  return ModArchive(std::make_unique<Impl>(
      Impl{std::make_shared<FileBudget>(FileBudget{limits}), 0, path.string(), std::move(*zip)}));
}

std::optional<ModArchive> ModArchive::open_bytes(std::string bytes, const ArchiveLimits& limits) {
  auto zip = shared::ZipArchive::open_bytes(std::move(bytes));
  if (!zip) return std::nullopt;
  return ModArchive(std::make_unique<Impl>(
      Impl{std::make_shared<FileBudget>(FileBudget{limits}), 0, "<memory>", std::move(*zip)}));
}

std::size_t ModArchive::entry_count() const { return impl_->zip.entry_count(); }

std::string_view ModArchive::entry_name(std::size_t index) const {
  return impl_->zip.entry_name(index);
}

std::optional<std::size_t> ModArchive::find(std::string_view name) const {
  return impl_->zip.find(name);
}

std::optional<std::string> ModArchive::read(std::size_t index, EntryUse use) const {
  // The index is checked here because Impl::read does not check it; the by-name overload gets its
  // index from find.
  if (index >= impl_->zip.entry_count()) return std::nullopt;
  return impl_->read(index, use);
}

std::optional<std::string> ModArchive::read(std::string_view name, EntryUse use) const {
  auto index = find(name);
  if (!index) return std::nullopt;
  return impl_->read(*index, use);
}

std::optional<ModArchive> ModArchive::open_nested(std::string_view name) const {
  auto index = find(name);
  if (!index) return std::nullopt;
  int depth = impl_->depth + 1;
  // The file itself is depth 0, so with a limit of 8 a jar at depth 8 opens and one at depth 9 is
  // skipped. The check comes before the read, so a skipped jar is never charged.
  if (depth > impl_->budget->limits.nesting_depth) {
    log::warn(log_targets::kModArchives,
              "Skipped the nested jar \"{}\" of {}: jars nested more than {} deep", name,
              impl_->label, impl_->budget->limits.nesting_depth);
    return std::nullopt;
  }
  auto bytes = impl_->read(*index, EntryUse::NestedJar);
  if (!bytes) return std::nullopt;
  auto zip = shared::ZipArchive::open_bytes(std::move(*bytes));
  if (!zip) return std::nullopt;
  return ModArchive(std::make_unique<Impl>(
      Impl{impl_->budget, depth, impl_->label + "!/" + std::string(name), std::move(*zip)}));
}

int ModArchive::depth() const { return impl_->depth; }

const std::string& ModArchive::label() const { return impl_->label; }

std::optional<std::string> read_jar_entry_to_string(const ModArchive& archive,
                                                    std::string_view name) {
  auto bytes = archive.read(name, EntryUse::Metadata);
  // An entry that is not valid UTF-8 still counts against the budget.
  if (!bytes || !shared::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<ModArchive> open_embedded_jar(const ModArchive& archive, std::string_view name) {
  return archive.open_nested(name);
}

std::optional<std::string> read_jar_icon_data_url(const ModArchive& archive,
                                                  std::string_view path) {
  auto bytes = archive.read(path, EntryUse::Icon);
  if (!bytes) return std::nullopt;
  // Unpadded, 4 bytes encode to 6 characters rather than 8.
  return "data:image/png;base64," + shared::base64_encode_unpadded(*bytes);
}

std::string_view strip_leading_byte_order_marks(std::string_view text) {
  // The UTF-8 form of U+FEFF; the loop drops every repeat of it, so two leading marks both go.
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

std::string clean_metadata_text(std::string_view text) {
  text = strip_leading_byte_order_marks(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only carriage returns and line feeds are removed; tabs and spaces stay, and the output never
    // exceeds the reserved size.
    if (c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace brask::content
