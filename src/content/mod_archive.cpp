#include "content/mod_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "log/log.hpp"
#include "shared/base64.hpp"
#include "shared/utf8.hpp"

namespace brask::content {
namespace {

constexpr std::string_view kLogTarget = "content::mods";

// What every archive of one file shares: the caps and the bytes inflated so far.
struct FileBudget {
  ArchiveLimits limits;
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
  std::shared_ptr<FileBudget> budget;
  int depth = 0;
  std::string label;
  // The archive's bytes when it lives in memory; libzip reads them in place.
  std::unique_ptr<std::string> bytes;
  zip_t* zip = nullptr;
  // Names point into libzip's directory, which lives as long as `zip`.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::size_t> by_name;

  ~Impl() {
    if (zip) zip_discard(zip);
  }

  // Takes `source` over; false when it holds no readable directory.
  bool open(zip_source_t* source) {
    zip_error_t error;
    zip_error_init(&error);
    zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!zip) {
      zip_source_free(source);
      return false;
    }
    zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) return false;
    names.reserve(static_cast<std::size_t>(count));
    by_name.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      names.emplace_back(name ? name : "");
      if (name) by_name.insert_or_assign(names.back(), static_cast<std::size_t>(i));
    }
    return true;
  }

  // An archive over bytes held in memory; nothing when they are no zip archive.
  static std::unique_ptr<Impl> over_bytes(std::string data) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::make_unique<std::string>(std::move(data));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(impl->bytes->data(), impl->bytes->size(), 0, &error);
    zip_error_fini(&error);
    if (!source || !impl->open(source)) return nullptr;
    return impl;
  }

  std::optional<std::string> read(std::size_t index, EntryUse use) const;
};

std::optional<std::string> ModArchive::Impl::read(std::size_t index, EntryUse use) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, index, 0, &stat) != 0) return std::nullopt;
  constexpr zip_uint64_t kNeeded =
      ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((stat.valid & kNeeded) != kNeeded || stat.encryption_method != ZIP_EM_NONE ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return std::nullopt;
  }

  const ArchiveLimits& limits = budget->limits;
  std::uint64_t cap = cap_of(limits, use);
  if (stat.size > cap) {
    log::warn(kLogTarget, "Skipped the {} \"{}\" of {}: it inflates to {} bytes, more than {}",
              use_name(use), names[index], label, stat.size, cap);
    return std::nullopt;
  }
  if (stat.size > limits.total_inflated - std::min(budget->inflated, limits.total_inflated)) {
    log::warn(kLogTarget,
              "Skipped the {} \"{}\" of {}: the file would inflate to more than {} bytes in all",
              use_name(use), names[index], label, limits.total_inflated);
    return std::nullopt;
  }
  budget->inflated += stat.size;

  // libzip inflates as it reads and checks the CRC-32 once the end is reached; reading one byte
  // past the directory's size tells an entry that inflates to more than it claims (a zip bomb's
  // usual trick) without ever holding more than the claim.
  zip_file_t* file = zip_fopen_index(zip, index, 0);
  if (!file) return std::nullopt;
  std::string out(stat.size, '\0');
  zip_uint64_t got = 0;
  while (got < stat.size) {
    zip_int64_t n = zip_fread(file, out.data() + got, stat.size - got);
    if (n <= 0) break;
    got += static_cast<zip_uint64_t>(n);
  }
  char past_end = 0;
  bool whole = got == stat.size && zip_fread(file, &past_end, 1) == 0;
  zip_fclose(file);
  if (!whole) return std::nullopt;
  return out;
}

ModArchive::ModArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModArchive::ModArchive(ModArchive&&) noexcept = default;
ModArchive& ModArchive::operator=(ModArchive&&) noexcept = default;
ModArchive::~ModArchive() = default;

std::expected<ModArchive, ContentError> ModArchive::open_file(const std::filesystem::path& path,
                                                              const ArchiveLimits& limits) {
  // Non-blocking, so that a pipe or device in the mods folder cannot hold the listing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(ContentError::io({errno, std::system_category()}));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ContentError::not_a_mod_file());
  }
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    int err = errno;
    ::close(fd);
    return std::unexpected(ContentError::io({err, std::system_category()}));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  zip_error_fini(&error);
  if (!source) {
    std::fclose(stream);
    return std::unexpected(ContentError::not_a_mod_file());
  }
  auto impl = std::make_unique<Impl>();
  impl->budget = std::make_shared<FileBudget>(FileBudget{limits});
  impl->label = path.string();
  if (!impl->open(source)) return std::unexpected(ContentError::not_a_mod_file());
  return ModArchive(std::move(impl));
}

std::optional<ModArchive> ModArchive::open_bytes(std::string bytes, const ArchiveLimits& limits) {
  auto impl = Impl::over_bytes(std::move(bytes));
  if (!impl) return std::nullopt;
  impl->budget = std::make_shared<FileBudget>(FileBudget{limits});
  impl->label = "<memory>";
  return ModArchive(std::move(impl));
}

std::size_t ModArchive::entry_count() const { return impl_->names.size(); }

std::string_view ModArchive::entry_name(std::size_t index) const { return impl_->names[index]; }

std::optional<std::size_t> ModArchive::find(std::string_view name) const {
  auto it = impl_->by_name.find(name);
  if (it == impl_->by_name.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ModArchive::read(std::size_t index, EntryUse use) const {
  if (index >= impl_->names.size()) return std::nullopt;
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
  if (depth > impl_->budget->limits.nesting_depth) {
    log::warn(kLogTarget, "Skipped the nested jar \"{}\" of {}: jars nested more than {} deep",
              name, impl_->label, impl_->budget->limits.nesting_depth);
    return std::nullopt;
  }
  auto bytes = impl_->read(*index, EntryUse::NestedJar);
  if (!bytes) return std::nullopt;
  auto impl = Impl::over_bytes(std::move(*bytes));
  if (!impl) return std::nullopt;
  impl->budget = impl_->budget;
  impl->depth = depth;
  impl->label = impl_->label + "!/" + std::string(name);
  return ModArchive(std::move(impl));
}

int ModArchive::depth() const { return impl_->depth; }

const std::string& ModArchive::label() const { return impl_->label; }

std::optional<std::string> read_jar_entry_to_string(const ModArchive& archive,
                                                    std::string_view name) {
  auto bytes = archive.read(name, EntryUse::Metadata);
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
  return "data:image/png;base64," + shared::base64_encode_unpadded(*bytes);
}

std::string_view strip_leading_byte_order_marks(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  return text;
}

std::string clean_metadata_text(std::string_view text) {
  text = strip_leading_byte_order_marks(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace brask::content
