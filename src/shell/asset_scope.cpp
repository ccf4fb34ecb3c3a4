#include "shell/asset_scope.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "shared/paths.hpp"
#include "shared/picture.hpp"
#include "shared/text.hpp"

namespace brask::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// A file the launcher keeps for itself beside its stores, whatever it is called before them.
bool store_companion(const std::filesystem::path& relative) {
  return std::ranges::any_of(relative, [](const std::filesystem::path& part) {
    const std::string& name = part.native();
    return name.ends_with(".lock") || name.find(".tmp-") != std::string::npos ||
           name.find(".corrupt-") != std::string::npos;
  });
}

bool shown_by_name(const std::filesystem::path& name) {
  std::string extension = name.extension().string();
  if (extension.size() < 2) return false;
  auto matches = [&](std::string_view known) {
    return shared::iequals_ascii(std::string_view(extension).substr(1), known);
  };
  return std::ranges::any_of(kPictureExtensions, matches) ||
         std::ranges::any_of(kSoundExtensions, matches);
}

bool begins_a_picture(int fd) {
  std::array<char, shared::kPictureSignatureBytes> head{};
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  return got > 0 &&
         shared::picture_kind(std::string_view(head.data(), static_cast<size_t>(got))).has_value();
}

// What a sound file begins with: the containers and streams of the sound extensions (an MP3's
// tag or frame, AAC's stream, Ogg, FLAC, WAVE, AIFF, the MPEG-4 and ASF containers of M4A and
// WMA).
bool sound_head(std::string_view head) {
  auto bytes = [&](std::size_t at, std::string_view what) {
    return head.size() >= at + what.size() && head.substr(at, what.size()) == what;
  };
  if (bytes(0, "ID3") || bytes(0, "OggS") || bytes(0, "fLaC") || bytes(4, "ftyp") ||
      (bytes(0, "RIFF") && bytes(8, "WAVE")) ||
      (bytes(0, "FORM") && (bytes(8, "AIFF") || bytes(8, "AIFC"))) ||
      bytes(0, std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8))) {
    return true;
  }
  if (head.size() < 3 || static_cast<unsigned char>(head[0]) != 0xFF) return false;
  auto b1 = static_cast<unsigned char>(head[1]);
  auto b2 = static_cast<unsigned char>(head[2]);
  // An ADTS frame of AAC: twelve bits of sync, layer 0, a known sampling rate.
  if ((b1 & 0xF6) == 0xF0) return ((b2 >> 2) & 0x0F) < 13;
  // An MPEG audio frame: eleven bits of sync, and a version, layer, bit rate and sampling rate
  // that are not reserved.
  return (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 0x0F &&
         ((b2 >> 2) & 3) != 3;
}

bool begins_a_picture_or_sound(int fd) {
  std::array<char, std::max<std::size_t>(shared::kPictureSignatureBytes, 12)> head{};
  ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got <= 0) return false;
  std::string_view bytes(head.data(), static_cast<size_t>(got));
  return shared::picture_kind(bytes).has_value() || sound_head(bytes);
}

// Whether `opened` is also one of the files below `folder` (a second name of it elsewhere).
// Looked through without following links, and only so far: the folders withheld are small.
bool among_files_below(const std::filesystem::path& folder, const struct stat& opened) {
  constexpr int kMostEntries = 4096;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(
      folder, std::filesystem::directory_options::skip_permission_denied, ec);
  int seen = 0;
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // So many entries that no answer can be had: taken as one of them.
    if (++seen > kMostEntries) return true;
    struct stat found {};
    if (::lstat(it->path().c_str(), &found) == 0 && S_ISREG(found.st_mode) &&
        found.st_dev == opened.st_dev && found.st_ino == opened.st_ino) {
      return true;
    }
  }
  return false;
}

// `path` opened for reading through whatever links it holds, when it leads to a plain file. Its
// kind is looked at before the open too, so that no device or pipe is opened on the page's word;
// what counts is the descriptor's own kind after it.
std::optional<int> open_plain_file_through_links(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// Where the file behind `fd` lies, every link resolved: what was opened, whatever the path
// named when it was asked for.
std::optional<std::filesystem::path> opened_file_path(int fd) {
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  ssize_t got = ::readlink(proc.c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<size_t>(got) >= target.size() || target[0] != '/') {
    return std::nullopt;
  }
  target.resize(static_cast<size_t>(got));
  return std::filesystem::path(target);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_below(const std::filesystem::path& base, const std::filesystem::path& path) {
  if (base.empty()) return false;
  auto relative = path.lexically_relative(base);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

AssetScope::AssetScope(std::filesystem::path root, std::vector<std::filesystem::path> withheld,
                       std::vector<std::string> picture_names)
    : root_(std::move(root)), picture_names_(std::move(picture_names)) {
  for (const auto& path : withheld) {
    auto relative = path.lexically_normal().lexically_relative(root_.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") withheld_.push_back(std::move(relative));
  }
}

void AssetScope::allow_picked(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  picked_.push_back(path);
}

bool AssetScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  if (shared::is_within(root_, path)) return true;
  std::lock_guard lock(mutex_);
  for (const auto& picked : picked_) {
    if (shared::is_within(picked, path)) return true;
  }
  return false;
}

bool AssetScope::withholds_opened(int fd, const std::filesystem::path& real) const {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return true;
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(root_, ec);
  if (ec) return true;
  if (is_below(root, real)) {
    auto relative = real.lexically_relative(root);
    if (relative == "." || store_companion(relative)) return true;
  } else if (store_companion(real.filename())) {
    return true;
  }
  for (const auto& withheld : withheld_) {
    // By where it lies, however the folder is reached, and by the file itself for one reached
    // under another name (a second hard link): a withheld file, or one below a withheld folder.
    auto place = std::filesystem::weakly_canonical(root_ / withheld, ec);
    if (!ec && (real == place || is_below(place, real))) return true;
    struct stat kept {};
    if (::stat((root_ / withheld).c_str(), &kept) != 0) continue;
    if (same_file(kept, opened)) return true;
    if (opened.st_nlink > 1 && S_ISDIR(kept.st_mode) &&
        among_files_below(root_ / withheld, opened)) {
      return true;
    }
  }
  return false;
}

std::expected<int, AssetRefusal> AssetScope::open(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return std::unexpected(AssetRefusal::outside);
  for (const auto& part : path.relative_path()) {
    // Compared by name only below, so a step up would escape the comparison.
    if (part == "." || part == "..") return std::unexpected(AssetRefusal::outside);
  }
  // The base as given and as the file system resolves it: the page may hold either spelling.
  auto spellings = [](const std::filesystem::path& base) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(base, ec);
    auto given = base.lexically_normal();
    if (!given.has_filename() && given != given.root_path()) given = given.parent_path();
    std::vector<std::filesystem::path> out{given};
    if (!ec && resolved != out.front()) out.push_back(resolved);
    return out;
  };
  std::vector<std::filesystem::path> bases = spellings(root_);
  const size_t root_spellings = bases.size();
  {
    std::lock_guard lock(mutex_);
    for (const auto& picked : picked_) {
      for (auto& spelling : spellings(picked)) bases.push_back(std::move(spelling));
    }
  }
  auto wanted = path.lexically_normal();
  for (size_t i = 0; i < bases.size(); ++i) {
    const auto& base = bases[i];
    if (base.empty() || base == base.root_path()) continue;
    auto relative = wanted.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") continue;
    // Withheld as if outside: the page learns nothing of what lies there.
    if (store_companion(relative)) return std::unexpected(AssetRefusal::outside);
    if (i < root_spellings) {
      for (const auto& withheld : withheld_) {
        auto below = relative.lexically_relative(withheld);
        if (!below.empty() && *below.begin() != "..") {
          return std::unexpected(AssetRefusal::outside);
        }
      }
    }
    // Links are followed (a music folder linked in, a linked screenshot), and the decision is
    // made on what was opened: its real place and its own name and first bytes, never the
    // name of a link, which may call anything "key.png".
    auto fd = open_plain_file_through_links(wanted);
    if (!fd) return std::unexpected(AssetRefusal::not_found);
    auto real = opened_file_path(*fd);
    if (!real || withholds_opened(*fd, *real)) {
      ::close(*fd);
      return std::unexpected(real ? AssetRefusal::outside : AssetRefusal::not_found);
    }
    // The file the user picked is shown as it is; what lies below a folder only when shown.
    bool picked_itself = relative == ".";
    // A file with a second name is judged by its bytes alone: its name here says nothing of
    // what it is under the other (an account file or a launch script, linked into the music
    // folder as "track.ogg").
    struct stat opened {};
    if (!picked_itself && (::fstat(*fd, &opened) != 0 || opened.st_nlink > 1)) {
      if (opened.st_nlink > 1 && begins_a_picture_or_sound(*fd)) return *fd;
      ::close(*fd);
      return std::unexpected(AssetRefusal::outside);
    }
    std::error_code ec;
    auto root = std::filesystem::weakly_canonical(root_, ec);
    bool named_picture =
        !ec && is_below(root, *real) &&
        std::ranges::find(picture_names_, real->filename().native()) != picture_names_.end();
    if (!picked_itself && !named_picture && !shown_by_name(real->filename()) &&
        !begins_a_picture(*fd)) {
      ::close(*fd);
      return std::unexpected(AssetRefusal::outside);
    }
    return *fd;
  }
  return std::unexpected(AssetRefusal::outside);
}

std::optional<std::filesystem::path> asset_path(std::string_view url_path) {
  if (!url_path.starts_with('/')) return std::nullopt;
  url_path.remove_prefix(1);
  auto query = url_path.find_first_of("?#");
  if (query != std::string_view::npos) url_path = url_path.substr(0, query);
  auto decoded = percent_decode(url_path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path path(*decoded);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace brask::shell
