/*
 * Converts Java vendor and architecture values to and from text, and writes runtime records and
 * scan results as JSON. The name tables give the lower-case text each enum value is written as.
 * Vendor text is matched by substring against ordered rules, so the first rule that fits wins.
 * Architecture text must equal one known alias exactly. The result writer reuses the per-runtime
 * writer for the flat list and again for every group, so a grouped runtime appears twice in the
 * output.
 */
#include "java_runtime/records.hpp"

#include <array>
#include <cctype>

#include "shared/enum_names.hpp"
#include "shared/utf8.hpp"

namespace brask::java_runtime {
namespace {

// Every enum value except kCount is listed; vendor_name and to_json take their text from here.
constexpr auto kVendors = shared::enum_names<JavaVendor>({
    {JavaVendor::oracle, "oracle"},
    {JavaVendor::open_jdk, "open_jdk"},
    {JavaVendor::eclipse_adoptium, "eclipse_adoptium"},
    {JavaVendor::microsoft, "microsoft"},
    {JavaVendor::amazon_corretto, "amazon_corretto"},
    {JavaVendor::azul_zulu, "azul_zulu"},
    {JavaVendor::bellsoft_liberica, "bellsoft_liberica"},
    {JavaVendor::semeru, "semeru"},
    {JavaVendor::sap, "sap"},
    {JavaVendor::dragonwell, "dragonwell"},
    {JavaVendor::unknown, "unknown"},
});

constexpr auto kArches = shared::enum_names<JavaArch>({
    {JavaArch::x64, "x64"},
    {JavaArch::x86, "x86"},
    {JavaArch::aarch64, "aarch64"},
    {JavaArch::arm, "arm"},
    {JavaArch::unknown, "unknown"},
});

// The first rule whose words the lower-cased vendor text contains wins; the order matters
// ("IBM Semeru" is not OpenJDK, although its texts often name it).
struct VendorRule {
  // Rules with fewer than five words are padded with empty views, and the matching loop skips
  // those.
  std::array<std::string_view, 5> words;
  JavaVendor vendor;
};
// Example: "IBM Semeru Runtime" lower-cased contains "semeru", so rule seven matches before the
// open_jdk rule is reached. "Amazon.com Inc." stops at rule four via "amazon".
constexpr std::array<VendorRule, 10> kVendorRules{{
    {{"oracle"}, JavaVendor::oracle},
    {{"adoptium", "adoptopenjdk"}, JavaVendor::eclipse_adoptium},
    {{"microsoft"}, JavaVendor::microsoft},
    {{"amazon", "corretto"}, JavaVendor::amazon_corretto},
    {{"azul", "zulu"}, JavaVendor::azul_zulu},
    {{"bellsoft", "liberica"}, JavaVendor::bellsoft_liberica},
    {{"semeru", "ibm", "openj9"}, JavaVendor::semeru},
    {{"sap"}, JavaVendor::sap},
    {{"alibaba", "dragonwell"}, JavaVendor::dragonwell},
    {{"openjdk", "red hat", "fedoraproject", "debian", "ubuntu"}, JavaVendor::open_jdk},
}};

struct ArchNames {
  // As with VendorRule, unused slots stay empty views and are skipped.
  std::array<std::string_view, 7> names;
  JavaArch arch;
};
// Matching is by whole-string equality, so "x86_64" gives x64 and only the exact text "x86" gives
// x86. Row order cannot change a result here.
constexpr std::array<ArchNames, 4> kArchNames{{
    {{"amd64", "x86_64", "x64", "ia64", "x86-64"}, JavaArch::x64},
    {{"x86", "i386", "i486", "i586", "i686", "x86_32", "x86-32"}, JavaArch::x86},
    {{"aarch64", "arm64", "aarch64le"}, JavaArch::aarch64},
    {{"arm", "arm32", "armv7", "armv7l", "armv8l"}, JavaArch::arm},
}};

// Absent and empty text both become "". The cast to unsigned char keeps bytes above 0x7f valid
// input for std::tolower; only ASCII letters change.
std::string ascii_lower(std::optional<std::string_view> text) {
  std::string out(text.value_or(""));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Json path_text(const std::filesystem::path& path) { return path.string(); }

}  // namespace

std::string_view vendor_name(JavaVendor vendor) { return kVendors.text(vendor); }
std::string_view arch_name(JavaArch arch) { return kArches.text(arch); }

JavaVendor vendor_from_text(std::optional<std::string_view> text) {
  auto lower = ascii_lower(text);
  // These placeholder texts end as unknown before any rule is tried.
  if (lower.empty() || lower == "n/a" || lower == "unknown") return JavaVendor::unknown;
  for (const auto& rule : kVendorRules) {
    for (auto word : rule.words) {
      // Substring search: "Eclipse Adoptium" contains "adoptium" and maps to eclipse_adoptium.
      if (!word.empty() && lower.find(word) != std::string::npos) return rule.vendor;
    }
  }
  return JavaVendor::unknown;
}

JavaArch arch_from_text(std::optional<std::string_view> text) {
  auto lower = ascii_lower(text);
  for (const auto& entry : kArchNames) {
    for (auto name : entry.names) {
      // No trimming is done, so "amd64 " with a trailing space falls through to unknown.
      if (!name.empty() && lower == name) return entry.arch;
    }
  }
  return JavaArch::unknown;
}

bool has_text_paths(const JavaRuntime& runtime) {
  // An absent java_home passes; only paths that are present are checked.
  return shared::is_valid_utf8(runtime.path.native()) &&
         (!runtime.java_home || shared::is_valid_utf8(runtime.java_home->native()));
}

Json to_json(const JavaRuntime& runtime) {
  Json out = Json::object();
  out["path"] = path_text(runtime.path);
  // An absent home is written as a default-constructed Json, so the key is still present and every
  // record keeps all nine keys.
  out["java_home"] = runtime.java_home ? path_text(*runtime.java_home) : Json();
  out["major_version"] = runtime.major_version;
  out["version"] = runtime.version;
  out["vendor"] = std::string(vendor_name(runtime.vendor));
  out["arch"] = std::string(arch_name(runtime.arch));
  out["is_jdk"] = runtime.is_jdk;
  out["is_managed"] = runtime.is_managed;
  out["is_valid"] = runtime.is_valid;
  return out;
}

Json to_json(const JavaScanResult& result) {
  // Shared by the flat list and each group, so both carry identical runtime objects.
  auto list = [](const std::vector<JavaRuntime>& runtimes) {
    Json out = Json::array();
    for (const auto& runtime : runtimes) out.push_back(to_json(runtime));
    return out;
  };
  Json groups = Json::array();
  for (const auto& group : result.groups) {
    // Groups keep the order of result.groups; each group's runtimes are serialized again, not
    // referenced.
    groups.push_back({{"major_version", group.major_version}, {"runtimes", list(group.runtimes)}});
  }
  return {{"runtimes", list(result.runtimes)}, {"groups", std::move(groups)}};
}

}  // namespace brask::java_runtime
