#pragma once

// One Java installation as the scan and the choice see it, and the scan command's answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json.hpp"

namespace brask::java_runtime {

// The distributor of a Java installation; written as the lower-case names below.
enum class JavaVendor {
  oracle,
  open_jdk,
  eclipse_adoptium,
  microsoft,
  amazon_corretto,
  azul_zulu,
  bellsoft_liberica,
  semeru,
  sap,
  dragonwell,
  unknown,
  kCount,
};

// The CPU architecture a Java installation is built for.
enum class JavaArch { x64, x86, aarch64, arm, unknown, kCount };

std::string_view vendor_name(JavaVendor vendor);
std::string_view arch_name(JavaArch arch);

// The vendor named by a `java.vendor` or `IMPLEMENTOR` text (absent counts as empty).
JavaVendor vendor_from_text(std::optional<std::string_view> text);
// The architecture named by an `os.arch` or `OS_ARCH` text (absent counts as empty).
JavaArch arch_from_text(std::optional<std::string_view> text);

struct JavaRuntime {
  std::filesystem::path path;  // the executable, canonical
  std::optional<std::filesystem::path> java_home;
  std::uint32_t major_version = 0;
  std::string version;  // as the installation gives it: "17.0.2+8", "1.8.0_392"
  JavaVendor vendor = JavaVendor::unknown;
  JavaArch arch = JavaArch::unknown;
  bool is_jdk = false;      // a compiler or the `jar` tool is present
  bool is_managed = false;  // the home lies in a folder the launcher manages
  bool is_valid = false;    // the probe answered

  bool operator==(const JavaRuntime&) const = default;
};

struct JavaVersionGroup {
  std::uint32_t major_version = 0;
  std::vector<JavaRuntime> runtimes;
  bool operator==(const JavaVersionGroup&) const = default;
};

struct JavaScanResult {
  std::vector<JavaRuntime> runtimes;     // in display order
  std::vector<JavaVersionGroup> groups;  // by ascending major version
  bool operator==(const JavaScanResult&) const = default;
};

// Whether the runtime's paths can be written as text (the JSON writers require it).
bool has_text_paths(const JavaRuntime& runtime);

// The nine keys in their order; paths as text. Callers leave out runtimes whose paths are not
// text (`has_text_paths`): JSON cannot carry them.
Json to_json(const JavaRuntime& runtime);
Json to_json(const JavaScanResult& result);

}  // namespace brask::java_runtime
