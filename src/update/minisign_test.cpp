/*
 * Checks the minisign code against itself and against the minisign program. Signatures must verify
 * only for the unchanged data, trusted comment and key. Keys and signatures must also pass both
 * ways between this code and the program, which runs as a child process in a temporary folder.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brask::update::minisign {
namespace {

TEST(Minisign, VerifiesItsOwnSignaturesAndRefusesAnyChange) {
  auto pair = generate_key_pair();
  auto key = parse_public_key(public_key_file(pair.public_key));
  ASSERT_TRUE(key) << key.error();
  for (bool prehashed : {true, false}) {
    // Each form is signed with a trusted comment holding a tab, which has to reach verify
    // unchanged.
    auto signature = sign(pair.secret_key, "package bytes", "timestamp:1\tfile:pkg", prehashed);
    EXPECT_TRUE(verify(*key, "package bytes", signature)) << prehashed;
    // One changed byte of data fails the data signature before the trusted comment is looked at.
    EXPECT_EQ(verify(*key, "package bytez", signature).error(),
              "the signature does not match the data");

    // The trusted comment is covered by the global signature.
    auto swapped = signature;
    // The replacement has the same length, so only the global signature can catch it.
    swapped.replace(swapped.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(verify(*key, "package bytes", swapped).error(),
              "the trusted comment of the signature does not match");
  }

  auto other = generate_key_pair();
  auto from_other = sign(other.secret_key, "package bytes", "c");
  // A signature from another pair is refused on its key id, before any cryptographic check.
  auto refused = verify(*key, "package bytes", from_other);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the signature was made with key ")) << refused.error();

  // An empty text, a two-line text and four lines without the comment headers are each refused as
  // not being a signature.
  for (const char* bad : {"", "untrusted comment: x\nRWQ=\n", "one\ntwo\nthree\nfour\n"}) {
    EXPECT_FALSE(verify(*key, "package bytes", bad)) << bad;
  }
  EXPECT_FALSE(parse_public_key("untrusted comment: x\nnot base64\n"));
}

// The minisign program and this code read each other's keys and signatures.
TEST(Minisign, AgreesWithTheMinisignProgram) {
  testing::TempDir dir;
  // The program as Debian installs it, wherever PATH finds it.
  std::string program = "/usr/bin/minisign";
  // Searches each PATH entry for a file named minisign, skipping empty entries, and keeps the
  // fixed path when none has one.
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / "minisign")) {
      program = (std::filesystem::path(folder) / "minisign").string();
      break;
    }
  }
  // argv[0] is replaced by the path found above before the process starts.
  auto run = [&](std::vector<std::string> argv) {
    argv[0] = program;
    return testing::run_process(argv, {}, "");
  };
  // The 100,003-byte file is read back, so `data` holds exactly the bytes the program signs.
  testing::write_text(dir / "package", std::string(100'000, 'p') + "end");
  auto data = testing::read_text(dir / "package");

  // Its signatures, both forms, verify here.
  auto generated = run({"minisign", "-G", "-W", "-p", (dir / "tool.pub").string(), "-s",
                        (dir / "tool.key").string()});
  ASSERT_EQ(generated.exit_code, 0) << generated.err;
  auto tool_key = parse_public_key(testing::read_text(dir / "tool.pub"));
  ASSERT_TRUE(tool_key) << tool_key.error();
  // The program signs a trusted comment as written, blanks at its end included.
  for (const char* comment : {"release 0.2.0", "release 0.2.0 \t "}) {
    for (bool legacy : {false, true}) {
      std::vector<std::string> argv = {
          "minisign", "-S",   "-s", (dir / "tool.key").string(), "-m", (dir / "package").string(),
          "-t",       comment};
      // -l makes the program write the legacy "Ed" form, so both algorithm tags are read here.
      if (legacy) argv.push_back("-l");
      auto signed_ = run(argv);
      ASSERT_EQ(signed_.exit_code, 0) << signed_.err;
      // The program writes its signature beside the package as package.minisig, which is read back
      // after each run.
      auto verified = verify(*tool_key, data, testing::read_text(dir / "package.minisig"));
      EXPECT_TRUE(verified) << (legacy ? "legacy: " : "") << '"' << comment
                            << "\": " << verified.error();
      // Appending one byte to the data must make the same signature fail.
      EXPECT_FALSE(verify(*tool_key, data + "x", testing::read_text(dir / "package.minisig")));
    }
  }

  // Ours verify there, the pre-hashed form even when it insists on it.
  auto pair = generate_key_pair();
  testing::write_text(dir / "ours.pub", public_key_file(pair.public_key));
  for (bool prehashed : {true, false}) {
    testing::write_text(
        dir / "ours.minisig",
        sign(pair.secret_key, data, "timestamp:1700000000\tfile:package", prehashed));
    std::vector<std::string> argv = {"minisign", "-V",
                                     "-p",       (dir / "ours.pub").string(),
                                     "-m",       (dir / "package").string(),
                                     "-x",       (dir / "ours.minisig").string()};
    // -H is passed only for the prehashed signature, so the legacy one is checked without that
    // demand.
    if (prehashed) argv.push_back("-H");
    auto checked = run(argv);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  }
  // The package changes after signing. ours.minisig still holds the last signature from the loop,
  // the legacy one, and the program must refuse it with a non-zero exit.
  testing::write_text(dir / "package", data + "tampered");
  auto tampered = run({"minisign", "-V", "-p", (dir / "ours.pub").string(), "-m",
                       (dir / "package").string(), "-x", (dir / "ours.minisig").string()});
  EXPECT_NE(tampered.exit_code, 0);
}

}  // namespace
}  // namespace brask::update::minisign
