/*
 * Builds the platform record the platform plugin answers: the architecture from uname's machine
 * name, the distribution and version from an os-release file, and the family fixed at build time.
 * `parse_os_release` turns the file into key-value pairs. `platform_from_os_release` maps the ID
 * through `kDistributions` to a display name and a rolling flag, then picks a Rolling, Semantic or
 * Custom version. `detect_platform` does the reading, `platform_info` keeps one result for the
 * process, and `platform_info_to_json` renders a record.
 */
#include "platform/platform_info.hpp"

#include <sys/utsname.h>

#include <array>
#include <charconv>
#include <map>
#include <vector>

#include "shared/enum_names.hpp"
#include "shared/files.hpp"

namespace brask::platform {
namespace {

// Values of os-release may be quoted with single or double quotes, with backslash escapes.
std::map<std::string, std::string> parse_os_release(std::string_view text) {
  // A later line with the same key overwrites an earlier one.
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On a last line without a newline, pos becomes size + 1 and the loop ends.
    pos = end + 1;
    // Drops a trailing carriage return, so "ID=someos\r\n" yields "someos".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    // Comments, blank lines and lines without '=' are skipped; the key ends at the first '=', so a
    // value may itself contain '='.
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq));
    std::string_view raw = line.substr(eq + 1);
    std::string value;
    // Quotes are stripped only when the value is at least two characters long and starts and ends
    // with the same quote; otherwise the raw text is kept, quotes included. For example,
    // ID='opensuse-tumbleweed' gives opensuse-tumbleweed.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
        raw.back() == raw.front()) {
      raw = raw.substr(1, raw.size() - 2);
      for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash keeps the character after it as it is; a backslash at the very end stays.
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        value.push_back(raw[i]);
      }
    } else {
      value = std::string(raw);
    }
    out[key] = value;
  }
  return out;
}

// One known os-release ID, its os_type text, and whether it is versioned by codename rather than
// by number.
struct Distribution {
  std::string_view id;
  std::string_view os_type;
  bool rolling;
};

// Matched exactly against the ID; an ID not listed leaves os_type as "Linux" and not rolling.
constexpr std::array kDistributions = {
    Distribution{"alpine", "Alpine", false},
    Distribution{"amzn", "Amazon", false},
    Distribution{"arch", "Arch", true},
    Distribution{"archarm", "Arch", true},
    Distribution{"artix", "Artix", true},
    Distribution{"centos", "CentOS", false},
    Distribution{"debian", "Debian", false},
    Distribution{"endeavouros", "EndeavourOS", true},
    Distribution{"fedora", "Fedora", false},
    Distribution{"garuda", "Garuda", true},
    Distribution{"gentoo", "Gentoo", true},
    Distribution{"kali", "Kali", true},
    Distribution{"linuxmint", "Mint", false},
    Distribution{"manjaro", "Manjaro", true},
    Distribution{"mariner", "Mariner", false},
    Distribution{"nixos", "NixOS", false},
    Distribution{"ol", "OracleLinux", false},
    Distribution{"opensuse-leap", "openSUSE", false},
    Distribution{"opensuse-tumbleweed", "openSUSE", true},
    Distribution{"pop", "Pop", false},
    Distribution{"raspbian", "Raspbian", false},
    Distribution{"rhel", "RedHatEnterprise", false},
    Distribution{"rocky", "RockyLinux", false},
    Distribution{"almalinux", "AlmaLinux", false},
    Distribution{"sled", "SUSE", false},
    Distribution{"sles", "SUSE", false},
    Distribution{"ubuntu", "Ubuntu", false},
    Distribution{"void", "Void", true},
};

// "22.04" -> 22, 4, 0; "12" -> 12, 0, 0; anything that is not one to three dot-separated
// numbers is not a semantic version.
std::optional<OsVersion> semantic_version(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  size_t count = 0;
  size_t pos = 0;
  // `<=` lets the loop read the part after the last dot. For "22.04": 22, then "04" gives 4, and
  // pos becomes 6 > 5. A trailing dot gives an empty part and fails.
  while (pos <= text.size()) {
    size_t end = text.find('.', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    if (part.empty() || count == 3) return std::nullopt;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[count]);
    // The whole part must be digits that fit in 64 bits, so "12a", "-1" and an overflowing number
    // all fail.
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    ++count;
    pos = end + 1;
  }
  OsVersion v;
  v.kind = OsVersion::Kind::Semantic;
  v.major = parts[0];
  v.minor = parts[1];
  v.patch = parts[2];
  return v;
}

}  // namespace

namespace {

constexpr auto kArchNames = shared::enum_names<Arch>({
    {Arch::X64, "X64"},
    {Arch::X86, "X86"},
    {Arch::Mips, "Mips"},
    {Arch::PowerPC, "PowerPC"},
    {Arch::PowerPC64, "PowerPC64"},
    {Arch::Arm, "Arm"},
    {Arch::Aarch64, "Aarch64"},
    {Arch::Unknown, "Unknown"},
});

constexpr auto kOsFamilies = shared::enum_names<OsFamily>({
    {OsFamily::Windows, "Windows"},
    {OsFamily::Linux, "Linux"},
    {OsFamily::Macos, "Macos"},
});

}  // namespace

std::string_view arch_name(Arch arch) { return kArchNames.text(arch); }

std::string_view os_family_name(OsFamily family) { return kOsFamilies.text(family); }

Arch arch_from_text(std::optional<std::string_view> text) {
  // A missing machine name gives Unknown, the same as an unlisted one.
  if (!text) return Arch::Unknown;
  static const std::map<std::string_view, Arch> kTable = {
      {"x86_64", Arch::X64},      {"amd64", Arch::X64},       {"i386", Arch::X86},
      {"mips", Arch::Mips},       {"powerpc", Arch::PowerPC}, {"powerpc64", Arch::PowerPC64},
      {"arm", Arch::Arm},         {"armv7l", Arch::Arm},      {"armv7", Arch::Arm},
      {"aarch64", Arch::Aarch64}, {"arm64", Arch::Aarch64},
  };
  auto it = kTable.find(*text);
  return it == kTable.end() ? Arch::Unknown : it->second;
}

PlatformInfo platform_from_os_release(std::string_view os_release,
                                      std::optional<std::string_view> machine) {
  PlatformInfo info;
  info.arch = arch_from_text(machine);
  info.os_family = kBuildOsFamily;
  auto fields = parse_os_release(os_release);
  // An empty value counts as missing.
  auto field = [&](const char* key) -> std::optional<std::string> {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  info.os_type = "Linux";
  bool rolling = false;
  if (auto id = field("ID")) {
    for (const auto& d : kDistributions) {
      if (d.id == *id) {
        info.os_type = std::string(d.os_type);
        rolling = d.rolling;
      }
    }
  }
  // Rolling distributions ignore VERSION_ID; without a codename the text stays empty, as with
  // "ID=arch".
  if (rolling) {
    info.os_version.kind = OsVersion::Kind::Rolling;
    info.os_version.text = field("VERSION_CODENAME");
  } else if (auto version = field("VERSION_ID")) {
    // Non-numeric versions such as "rawhide" become Custom; with no VERSION_ID the version stays
    // Unknown.
    if (auto semantic = semantic_version(*version)) {
      info.os_version = *semantic;
    } else {
      info.os_version.kind = OsVersion::Kind::Custom;
      info.os_version.text = *version;
    }
  }
  info.edition = field("VARIANT");
  return info;
}

PlatformInfo detect_platform(const std::filesystem::path& os_release) {
  std::optional<std::string> machine;
  struct utsname uts {};
  // If uname fails, machine stays empty and the arch becomes Unknown.
  if (::uname(&uts) == 0) machine = uts.machine;
  auto text = shared::read_file(os_release, shared::kSettingsFileCap);
  // The fallback is tried only for the default path; any other unreadable path yields empty text,
  // which gives "Linux" with an Unknown version.
  if (!text && os_release == "/etc/os-release")
    text = shared::read_file("/usr/lib/os-release", shared::kSettingsFileCap);
  return platform_from_os_release(text ? *text : "", machine);
}

const PlatformInfo& platform_info() {
  // A function-local static is initialised once, on the first call, even when several threads call
  // at once.
  static const PlatformInfo info = detect_platform();
  return info;
}

Json platform_info_to_json(const PlatformInfo& info) {
  Json out = Json::object();
  out["arch"] = std::string(arch_name(info.arch));
  out["os_type"] = info.os_type;
  out["os_family"] = std::string(os_family_name(info.os_family));
  const auto& v = info.os_version;
  switch (v.kind) {
    case OsVersion::Kind::Unknown:
      out["os_version"] = "Unknown";
      break;
    case OsVersion::Kind::Semantic:
      // For example {"Semantic":[22,4,0]}.
      out["os_version"] = Json{{"Semantic", Json::array({v.major, v.minor, v.patch})}};
      break;
    case OsVersion::Kind::Rolling:
      // A missing codename renders as null here, while Custom below renders a missing text as "".
      out["os_version"] = Json{{"Rolling", v.text ? Json(*v.text) : Json()}};
      break;
    case OsVersion::Kind::Custom:
      out["os_version"] = Json{{"Custom", v.text.value_or("")}};
      break;
  }
  out["edition"] = info.edition ? Json(*info.edition) : Json();
  return out;
}

}  // namespace brask::platform
