/*
 * Opens a zip archive through libzip from a regular file or from bytes it keeps, and reads entries
 * by index. Opening builds Impl, which owns the libzip handle and the entry names and
 * name-to-index map read once from the directory; later calls only index into these. read checks
 * an entry's method, encryption and claimed size against the cap before inflating, then reads
 * exactly the claimed size and probes for one byte more.
 */
#include "shared/zip_archive.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "shared/files.hpp"

namespace brask::shared {

struct ZipArchive::Impl {
  // The archive's bytes when it lives in memory; libzip reads them in place.
  std::unique_ptr<std::string> bytes;
  zip_t* zip = nullptr;
  // Names point into libzip's directory, which lives as long as `zip`.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::size_t> by_name;

  // The handle is discarded in the destructor's body, before any member is destroyed, so in-memory
  // bytes that libzip reads outlive it.
  ~Impl() {
    if (zip) zip_discard(zip);
  }

  // Takes `source` over; false when it holds no readable directory.
  bool open(zip_source_t* source) {
    zip_error_t error;
    zip_error_init(&error);
    zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // On failure libzip has not taken the source, so it is freed here; on success the archive owns
    // it.
    if (!zip) {
      zip_source_free(source);
      return false;
    }
    zip_int64_t count = zip_get_num_entries(zip, 0);
    // zip is already set here, so the destructor discards it.
    if (count < 0) return false;
    names.reserve(static_cast<std::size_t>(count));
    by_name.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      // A null name is kept as empty so names stay aligned with libzip's indices, but find never
      // returns it.
      names.emplace_back(name ? name : "");
      // insert_or_assign lets a later duplicate name replace an earlier one, so find returns the
      // last.
      if (name) by_name.insert_or_assign(names.back(), static_cast<std::size_t>(i));
    }
    return true;
  }

  std::expected<zip_stat_t, ZipReadError> stat(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry without a known size counts as damaged, since entry_info and read rely on it.
    if (index >= names.size() || zip_stat_index(zip, index, 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected(
          ZipReadError{ZipReadError::Kind::Damaged, fmt::format("entry {} cannot be read", index)});
    }
    return stat;
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, ZipOpenError> ZipArchive::open_file(const std::filesystem::path& path) {
  using Kind = ZipOpenError::Kind;
  auto opened = open_regular_file(path);
  if (!opened) {
    if (opened.error() == std::errc::invalid_argument) {
      return std::unexpected(ZipOpenError{Kind::NotAnArchive, {}, "not a regular file"});
    }
    return std::unexpected(ZipOpenError{Kind::Io, opened.error(), os_error_text(opened.error())});
  }
  int fd = *opened;
  // fdopen takes over the descriptor on success, so closing the stream closes it; on failure the
  // descriptor must still be closed.
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    // errno is read before close, which may change it.
    std::error_code ec(errno, std::system_category());
    ::close(fd);
    return std::unexpected(ZipOpenError{Kind::Io, ec, os_error_text(ec)});
  }
  zip_error_t error;
  zip_error_init(&error);
  // On success the source holds the stream and reads from offset 0 to the end of the file; on
  // failure the stream is closed here.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  zip_error_fini(&error);
  if (!source) {
    std::fclose(stream);
    return std::unexpected(ZipOpenError{Kind::NotAnArchive, {}, "not a zip archive"});
  }
  auto impl = std::make_unique<Impl>();
  // Impl::open has already freed the source on failure.
  if (!impl->open(source)) {
    return std::unexpected(ZipOpenError{Kind::NotAnArchive, {}, "not a zip archive"});
  }
  return ZipArchive(std::move(impl));
}

std::optional<ZipArchive> ZipArchive::open_bytes(std::string bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = std::make_unique<std::string>(std::move(bytes));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(impl->bytes->data(), impl->bytes->size(), 0, &error);
  zip_error_fini(&error);
  if (!source || !impl->open(source)) return std::nullopt;
  return ZipArchive(std::move(impl));
}

std::size_t ZipArchive::entry_count() const { return impl_->names.size(); }

// Unchecked: index must be below entry_count().
std::string_view ZipArchive::entry_name(std::size_t index) const { return impl_->names[index]; }

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  auto it = impl_->by_name.find(name);
  if (it == impl_->by_name.end()) return std::nullopt;
  return it->second;
}

std::expected<ZipEntryInfo, ZipReadError> ZipArchive::entry_info(std::size_t index) const {
  auto stat = impl_->stat(index);
  if (!stat) return std::unexpected(stat.error());
  ZipEntryInfo info;
  info.size = stat->size;
  std::string_view name = impl_->names[index];
  info.directory = name.ends_with('/') || name.ends_with('\\');
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(impl_->zip, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // On Unix the upper 16 bits hold the file mode: 0xA1FF0000 gives 0xA1FF, whose type bits
    // 0xA000 mark a symbolic link.
    info.symlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  }
  return info;
}

std::expected<std::string, ZipReadError> ZipArchive::read(std::size_t index,
                                                          std::uint64_t cap) const {
  using Kind = ZipReadError::Kind;
  auto stat = impl_->stat(index);
  if (!stat) return std::unexpected(stat.error());
  std::string_view name = impl_->names[index];
  constexpr zip_uint64_t kNeeded = ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  // Every field relied on below must be known; only stored or deflated, unencrypted entries are
  // read.
  if ((stat->valid & kNeeded) != kNeeded || stat->encryption_method != ZIP_EM_NONE ||
      (stat->comp_method != ZIP_CM_STORE && stat->comp_method != ZIP_CM_DEFLATE)) {
    return std::unexpected(ZipReadError{
        Kind::Unsupported, fmt::format("\"{}\" is encrypted or uses an unsupported method", name)});
  }
  // The cap is checked against the claimed size before anything is allocated.
  if (stat->size > cap) {
    return std::unexpected(ZipReadError{
        Kind::TooLarge,
        fmt::format("\"{}\" inflates to {} bytes, more than {}", name, stat->size, cap)});
  }

  // libzip inflates as it reads and checks the CRC-32 once the end is reached; reading one byte
  // past the directory's size tells an entry that inflates to more than it claims (a zip bomb's
  // usual trick) without ever holding more than the claim.
  zip_file_t* file = zip_fopen_index(impl_->zip, index, 0);
  if (!file) {
    return std::unexpected(ZipReadError{Kind::Damaged, fmt::format("\"{}\" cannot be read", name)});
  }
  std::string out(stat->size, '\0');
  zip_uint64_t got = 0;
  while (got < stat->size) {
    zip_int64_t n = zip_fread(file, out.data() + got, stat->size - got);
    // A read error or data ending early leaves got short, which is reported as damaged.
    if (n <= 0) break;
    got += static_cast<zip_uint64_t>(n);
  }
  char past_end = 0;
  // Only a true end returns 0; an extra byte or a read error (such as a CRC-32 mismatch) means the
  // entry is not whole.
  bool whole = got == stat->size && zip_fread(file, &past_end, 1) == 0;
  zip_fclose(file);
  if (!whole) {
    return std::unexpected(ZipReadError{
        Kind::Damaged,
        fmt::format("\"{}\" is damaged: its bytes do not match the archive's directory", name)});
  }
  return out;
}

}  // namespace brask::shared
