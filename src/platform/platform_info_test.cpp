/*
 * Tests the platform record: the exact architecture table, whole JSON records built from sample
 * os-release texts with a fixed "x86_64" machine, and that detection reads the given file and the
 * process-wide record is made once.
 */
#include "platform/platform_info.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace brask::platform {
namespace {

TEST(Platform, ArchitectureTable) {
  const std::pair<std::optional<std::string_view>, Arch> cases[] = {
      {std::nullopt, Arch::Unknown},  {"x86_64", Arch::X64},
      {"amd64", Arch::X64},           {"i386", Arch::X86},
      {"mips", Arch::Mips},           {"powerpc", Arch::PowerPC},
      {"powerpc64", Arch::PowerPC64}, {"arm", Arch::Arm},
      {"armv7l", Arch::Arm},          {"armv7", Arch::Arm},
      {"aarch64", Arch::Aarch64},     {"arm64", Arch::Aarch64},
      {"ia64", Arch::Unknown},        {"X86_64", Arch::Unknown},
  };
  // Matching is case-sensitive, so "X86_64" maps to Unknown.
  for (auto [text, arch] : cases) EXPECT_EQ(arch_from_text(text), arch) << text.value_or("none");
}

TEST(Platform, RecordsFromOsRelease) {
  struct Case {
    std::string os_release;
    std::string json;
  };
  // The cases cover double- and single-quoted values, a rolling distribution with and without a
  // codename, a non-numeric version, a CRLF line with an unknown ID, and empty input.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID=\"12\"\n",
       R"({"arch":"X64","os_type":"Debian","os_family":"Linux","os_version":{"Semantic":[12,0,0]},"edition":null})"},
      {"ID=ubuntu\nVERSION_ID=\"22.04\"\nVARIANT=\"Server\"\n",
       R"({"arch":"X64","os_type":"Ubuntu","os_family":"Linux","os_version":{"Semantic":[22,4,0]},"edition":"Server"})"},
      {"ID=arch\nBUILD_ID=rolling\n",
       R"({"arch":"X64","os_type":"Arch","os_family":"Linux","os_version":{"Rolling":null},"edition":null})"},
      {"ID='opensuse-tumbleweed'\nVERSION_CODENAME=tw\n",
       R"({"arch":"X64","os_type":"openSUSE","os_family":"Linux","os_version":{"Rolling":"tw"},"edition":null})"},
      {"ID=fedora\nVERSION_ID=rawhide\n",
       R"({"arch":"X64","os_type":"Fedora","os_family":"Linux","os_version":{"Custom":"rawhide"},"edition":null})"},
      {"ID=someos\r\n",
       R"({"arch":"X64","os_type":"Linux","os_family":"Linux","os_version":"Unknown","edition":null})"},
      {"",
       R"({"arch":"X64","os_type":"Linux","os_family":"Linux","os_version":"Unknown","edition":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform_info_to_json(platform_from_os_release(c.os_release, "x86_64")).dump(),
              c.json)
        << c.os_release;
  }
}

TEST(Platform, DetectReadsTheGivenFileAndIsComputedOnce) {
  testing::TempDir dir;
  testing::write_text(dir / "os-release", "ID=debian\nVERSION_ID=12\n");
  auto info = detect_platform(dir / "os-release");
  EXPECT_EQ(info.os_type, "Debian");
  // A missing file gives no text, so the version stays Unknown; the fallback is not tried because
  // the path is not /etc/os-release.
  EXPECT_EQ(detect_platform(dir / "missing").os_version.kind, OsVersion::Kind::Unknown);
  // The same address on both calls shows the record is reused.
  EXPECT_EQ(&platform_info(), &platform_info());
}

}  // namespace
}  // namespace brask::platform
