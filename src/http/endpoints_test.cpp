/*
 * Checks how the endpoints file is loaded. Named entries override the built-in address, and any
 * other name falls back to it. A relative ca_file is resolved against the file's folder. A missing
 * file gives no overrides, while each malformed file fails with a message naming endpoints.json.
 * The process-wide lookup reads the file again whenever it is named again, and a broken file gives
 * one warning and the fallbacks.
 */
#include "http/endpoints.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::http {
namespace {

TEST(Endpoints, OverridesByNameAndResolvesTheCaFileBesideTheFile) {
  testing::TempDir dir;
  testing::write_text(dir / "endpoints.json",
                      R"({"update": "https://127.0.0.1:8443", "ca_file": "certs/ca.pem"})");
  std::filesystem::create_directories(dir / "certs");
  testing::write_text(dir / "certs" / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  auto read = load_endpoints(dir / "endpoints.json");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->endpoint("update", "https://built-in"), "https://127.0.0.1:8443");
  EXPECT_EQ(read->endpoint("modrinth", "https://built-in"), "https://built-in");
  EXPECT_EQ(read->ca_file, dir.path() / "certs/ca.pem");
}

TEST(Endpoints, MissingFileOverridesNothingAndMalformedOneIsReported) {
  testing::TempDir dir;
  auto none = load_endpoints(dir / "endpoints.json");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->addresses.empty());
  EXPECT_FALSE(none->ca_file);

  // A named pipe exists at the path but is not a regular file, so a ca_file pointing at it is
  // expected to fail the load just as a missing one does.
  ASSERT_EQ(::mkfifo((dir / "pipe.pem").c_str(), 0600), 0);
  // The cases are truncated JSON, a top-level array, a non-string address, a ca_file that does not
  // exist and one that is a pipe; each must fail and name endpoints.json.
  for (const char* text : {"{", "[]", R"({"update": 5})", R"({"ca_file": "missing.pem"})",
                           R"({"ca_file": "pipe.pem"})"}) {
    testing::write_text(dir / "endpoints.json", text);
    auto bad = load_endpoints(dir / "endpoints.json");
    ASSERT_FALSE(bad) << text;
    EXPECT_NE(bad.error().find("endpoints.json"), std::string::npos) << bad.error();
  }
}

TEST(Endpoints, ProcessWideOverridesComeFromTheNamedFile) {
  testing::TempDir dir;
  // Before any file is named, every lookup gives the fallback.
  EXPECT_EQ(endpoint("update", "https://built-in"), "https://built-in");

  testing::write_text(dir / "endpoints.json", R"({"update": "https://127.0.0.1:1"})");
  set_endpoints_file(dir / "endpoints.json");
  EXPECT_EQ(endpoint("update", "https://built-in"), "https://127.0.0.1:1");

  // A malformed file is reported and ignored; the file itself stays for the user to fix.
  testing::LogCapture logs;
  testing::write_text(dir / "endpoints.json", "{not json");
  // Naming the file again drops the overrides read before, so the broken text is what the next
  // lookup reads.
  set_endpoints_file(dir / "endpoints.json");
  EXPECT_EQ(endpoint("update", "https://built-in"), "https://built-in");
  EXPECT_EQ(endpoint("other", "x"), "x");
  auto records = logs.records();
  // Two lookups and one warning: the fault is reported only once.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(testing::read_text(dir / "endpoints.json"), "{not json");
}

}  // namespace
}  // namespace brask::http
