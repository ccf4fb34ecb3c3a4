/*
 * Table-driven checks of the parsers: version-to-major, the release file and probe-output readers,
 * and the merge. The same file also checks the vendor and arch mapping, the JSON record of a
 * runtime and of a scan result, and the error records. Each table row pairs an input with its
 * expected result, and the input is streamed into a failure so the failing row is named.
 */
#include "java_runtime/parser.hpp"

#include <gtest/gtest.h>

#include "java_runtime/error.hpp"
#include "java_runtime/records.hpp"

namespace brask::java_runtime {
namespace {

// Covers the two version schemes ("1.x" and feature-first), suffixes after "+" or "-", surrounding
// whitespace, and the rejects: empty text, overflow, a leading "+" and trailing letters.
TEST(JavaMajorVersion, ReadsTheFeatureRelease) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"1.8.0_392", 8},
      {"17.0.2+8", 17},
      {"21-ea", 21},
      {"11", 11},
      {"1.7", 7},
      {" 21.0.1 ", 21},
      {"22+36", 22},
      {"letters", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {"4294967296", std::nullopt},
      {"+17", std::nullopt},
      {"17a.0", std::nullopt},
  };
  for (const auto& [text, major] : cases) EXPECT_EQ(parse_java_major_version(text), major) << text;
}

// One text exercises all the release rules. It has a comment and a blank line, a "\r\n" ending, a
// duplicate JAVA_VERSION, spaces around "=" and doubled quotes. It also has a line without "=",
// one with no key, and a lower-case key.
TEST(ReleaseFile, FirstOfEachKeyWinsAndQuotesGo) {
  auto info = parse_release_file(
      "# a comment\n\nIMPLEMENTOR=\"Eclipse Adoptium\"\r\nJAVA_VERSION=\"17.0.8\"\n"
      "JAVA_VERSION=\"99\"\n  OS_ARCH = \"\"x86_64\"\"\nno equals sign\n=\"no key\"\n"
      "java_version=\"lower case is another key\"\n");
  EXPECT_EQ(info.version, "17.0.8");
  EXPECT_EQ(info.vendor, "Eclipse Adoptium");
  EXPECT_EQ(info.arch, "x86_64");
  EXPECT_EQ(info.major, 17u);
  EXPECT_EQ(info.java_home, std::nullopt);

  // An empty quoted version is kept as "", but no major comes from it. An empty file gives an
  // all-empty ProbeInfo.
  auto empty = parse_release_file("JAVA_VERSION=\"\"\n");
  EXPECT_EQ(empty.version, "");
  EXPECT_EQ(empty.major, std::nullopt);
  EXPECT_EQ(parse_release_file(""), ProbeInfo{});
}

// java.version comes before java.runtime.version here, so its "17.0.9" wins. The quoted version
// line at the end is ignored because a version is already known. The continuation line of
// java.library.path has no "=" and no "version", so it changes nothing.
TEST(ProbeOutput, ReadsTheFourPropertiesFirstOneWins) {
  auto info = parse_probe_output(
      "Property settings:\n"
      "    file.encoding = UTF-8\n"
      "    java.home = /usr/lib/jvm/java-17-openjdk-amd64\r\n"
      "    java.library.path = /usr/java/packages/lib\n"
      "        /usr/lib/x86_64-linux-gnu/jni\n"
      "    java.version = 17.0.9\n"
      "    java.runtime.version = 17.0.9+9-Debian-1deb12u1\n"
      "    java.vendor = Debian\n"
      "    java.vendor = Other\n"
      "    os.arch = \"amd64\"\n"
      "\n"
      "openjdk version \"99.0.0\" 2023-10-17\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "17.0.9") << "whichever version key comes first";
  EXPECT_EQ(info->java_home, std::filesystem::path("/usr/lib/jvm/java-17-openjdk-amd64"));
  EXPECT_EQ(info->vendor, "Debian");
  EXPECT_EQ(info->arch, "amd64");
  EXPECT_EQ(info->major, 17u);
}

// The word "version" is matched in any case; the second line has no such word and is skipped.
TEST(ProbeOutput, OldRuntimesGiveTheirVersionOnTheVersionLine) {
  auto info = parse_probe_output(
      "Property settings:\n    java.vendor = Oracle Corporation\n\n"
      "java VERSION \"1.8.0_392\"\nJava(TM) SE Runtime Environment (build 1.8.0_392-b08)\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, "1.8.0_392");
  EXPECT_EQ(info->major, 8u);

  // Lines without the word, without two quotes, or with an empty key before "=" are no
  // version lines; a line with an empty key is read as one.
  EXPECT_EQ(parse_probe_output("version 17\nversion \"unclosed\nno word \"1\" here\n"),
            std::nullopt);
  // The empty key makes split_key_value fail, so the line falls through to the version-line
  // reading.
  auto keyless = parse_probe_output(" = version \"21.0.1\"");
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->version, "21.0.1");
  EXPECT_EQ(parse_probe_output(""), std::nullopt);
  // A line with neither "=" nor the word version leaves all four fields empty, so the result is
  // nullopt.
  EXPECT_EQ(parse_probe_output("Error: could not create the Java Virtual Machine."), std::nullopt);
}

// The release's version and arch stay; the vendor and home come from the probe.
TEST(ProbeInfoMerge, TheBaseWinsTheOtherFillsItsGaps) {
  ProbeInfo release{"17.0.8", std::nullopt, "x86_64", std::nullopt, 17};
  ProbeInfo probe{"17.0.8+7", "Eclipse Adoptium", "amd64", "/opt/jdk", 17};
  auto merged = merge_probe_info(release, probe);
  EXPECT_EQ(merged, (ProbeInfo{"17.0.8", "Eclipse Adoptium", "x86_64", "/opt/jdk", 17}));

  // An empty version text counts as present and is kept, while the missing major is still taken
  // from the other side.
  ProbeInfo empty_version{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(merge_probe_info(empty_version, probe).version, "");
  EXPECT_EQ(merge_probe_info(empty_version, probe).major, 17u);
}

// Expected results only. Missing, empty and placeholder texts give unknown, and a text naming two
// vendors maps to the first matching rule in table order. "Oracle OpenJDK" gives oracle, not
// open_jdk.
TEST(JavaVendorText, FirstMatchingRuleInTableOrder) {
  const std::pair<std::optional<std::string_view>, JavaVendor> cases[] = {
      {std::nullopt, JavaVendor::unknown},
      {"", JavaVendor::unknown},
      {"N/A", JavaVendor::unknown},
      {"n/a", JavaVendor::unknown},
      {"UNKNOWN", JavaVendor::unknown},
      {"Private Build", JavaVendor::unknown},
      {"Oracle Corporation", JavaVendor::oracle},
      {"Eclipse Adoptium", JavaVendor::eclipse_adoptium},
      {"AdoptOpenJDK", JavaVendor::eclipse_adoptium},
      {"Microsoft", JavaVendor::microsoft},
      {"Amazon.com Inc.", JavaVendor::amazon_corretto},
      {"Corretto", JavaVendor::amazon_corretto},
      {"Azul Systems, Inc.", JavaVendor::azul_zulu},
      {"BellSoft", JavaVendor::bellsoft_liberica},
      {"IBM Corporation", JavaVendor::semeru},
      {"Eclipse OpenJ9", JavaVendor::semeru},
      {"SAP SE", JavaVendor::sap},
      {"Jetsapphire", JavaVendor::sap},
      {"Alibaba", JavaVendor::dragonwell},
      {"Debian", JavaVendor::open_jdk},
      {"Red Hat, Inc.", JavaVendor::open_jdk},
      {"Ubuntu", JavaVendor::open_jdk},
      {"https://fedoraproject.org/", JavaVendor::open_jdk},
      {"Oracle OpenJDK", JavaVendor::oracle},
      {"Microsoft Build of OpenJDK", JavaVendor::microsoft},
  };
  for (const auto& [text, vendor] : cases) {
    EXPECT_EQ(vendor_from_text(text), vendor) << text.value_or("(absent)");
  }
}

// Names are matched exactly but in any case. " amd64" with a leading space is unknown, so no
// trimming happens, and unlisted names such as ppc64le are unknown.
TEST(JavaArchText, ExactNamesInAnyCase) {
  const std::pair<std::optional<std::string_view>, JavaArch> cases[] = {
      {"amd64", JavaArch::x64},
      {"X86_64", JavaArch::x64},
      {"ia64", JavaArch::x64},
      {"x86-64", JavaArch::x64},
      {"x86", JavaArch::x86},
      {"i686", JavaArch::x86},
      {"x86_32", JavaArch::x86},
      {"aarch64", JavaArch::aarch64},
      {"ARM64", JavaArch::aarch64},
      {"arm", JavaArch::arm},
      {"armv7l", JavaArch::arm},
      {"ppc64le", JavaArch::unknown},
      {" amd64", JavaArch::unknown},
      {"", JavaArch::unknown},
      {std::nullopt, JavaArch::unknown},
  };
  for (const auto& [text, arch] : cases) {
    EXPECT_EQ(arch_from_text(text), arch) << text.value_or("(absent)");
  }
}

// The nine keys keep declaration order, and an absent java_home is written as null.
TEST(JavaRuntimeRecord, NineKeysInOrder) {
  JavaRuntime runtime{"/usr/lib/jvm/jdk-21/bin/java",
                      std::nullopt,
                      21,
                      "21.0.2",
                      JavaVendor::bellsoft_liberica,
                      JavaArch::aarch64,
                      false,
                      true,
                      false};
  EXPECT_EQ(to_json(runtime).dump(),
            R"({"path":"/usr/lib/jvm/jdk-21/bin/java","java_home":null,"major_version":21,)"
            R"("version":"21.0.2","vendor":"bellsoft_liberica","arch":"aarch64","is_jdk":false,)"
            R"("is_managed":true,"is_valid":false})");
  runtime.java_home = "/usr/lib/jvm/jdk-21";
  EXPECT_EQ(to_json(runtime)["java_home"], "/usr/lib/jvm/jdk-21");
  EXPECT_TRUE(has_text_paths(runtime));
  // A byte that is not valid UTF-8 in a path makes has_text_paths false.
  runtime.java_home = "/opt/\xff";
  EXPECT_FALSE(has_text_paths(runtime));

  // A scan result lists all runtimes first under "runtimes", then the same runtimes grouped by
  // major under "groups".
  JavaScanResult result{{runtime}, {{21, {runtime}}}};
  auto json = to_json(result);
  EXPECT_EQ(json.begin().key(), "runtimes");
  EXPECT_EQ(json["groups"][0]["major_version"], 21);
  EXPECT_EQ(json["groups"][0]["runtimes"][0]["version"], "21.0.2");
}

// The payload-free kinds record only "kind" and display their fixed text. Aborted carries its
// message, and io carries the OS error text with its number.
TEST(JavaRuntimeErrorRecord, KindAndMessage) {
  using Kind = JavaRuntimeError::Kind;
  EXPECT_EQ(JavaRuntimeError::of(Kind::NoSuitableJavaRuntime).to_record().dump(),
            R"({"kind":"NoSuitableJavaRuntime"})");
  EXPECT_EQ(JavaRuntimeError::of(Kind::NoSupportedJavaRuntime).display(),
            "No supported java runtime");
  EXPECT_EQ(JavaRuntimeError::of(Kind::Aborted, "stopped").to_record().dump(),
            R"({"kind":"Aborted","message":"stopped"})");
  EXPECT_EQ(JavaRuntimeError::io(std::make_error_code(std::errc::no_such_file_or_directory))
                .to_record()
                .dump(),
            R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j");
}

}  // namespace
}  // namespace brask::java_runtime
