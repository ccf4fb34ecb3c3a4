/*
 * Checks the download records through the same argument reader the commands use: a `DownloadTask`
 * in its object and array forms, with the exact error text for each kind of bad input. It then
 * checks the progress and error records, the checksum helpers' matching rules, and how
 * `fetch_version_json` treats an HTTP reply's body, status and transport failure.
 */
#include "download/records.hpp"

#include <gtest/gtest.h>

#include "download/checksum.hpp"
#include "download/fetch_version.hpp"

namespace brask::download {
namespace {

std::expected<DownloadTask, std::string> read_task(const char* text) {
  // Reads the task as the command arguments are read, so the error texts are the ones a caller
  // would get.
  return shell::ArgReader<DownloadTask>::read(Json::parse(text));
}

TEST(DownloadRecords, TaskFormsAndTheReadersTexts) {
  // The unknown "extra" member is ignored, and the missing `size_bytes` becomes empty.
  auto plain = read_task(
      R"({"url":"https://x/a","file":"/g/a","checksum":"None","task_type":"Unknown","extra":1})");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, (DownloadTask{"https://x/a", "/g/a", std::nullopt, Checksum::none(),
                                  DownloadTaskType::Unknown}));
  auto null_size = read_task(
      R"({"url":"u","file":"f","size_bytes":null,"checksum":{"None":null},"task_type":"ModrinthMod"})");
  ASSERT_TRUE(null_size) << null_size.error();
  EXPECT_FALSE(null_size->size_bytes);
  EXPECT_EQ(null_size->task_type, DownloadTaskType::ModrinthMod);
  // The array form is positional in field order: url, file, size_bytes, checksum, task_type.
  auto array = read_task(R"(["u","f",12,{"Sha256":"ab"},{"Libraries":null}])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array,
            (DownloadTask{"u", "f", 12, Checksum::sha256("ab"), DownloadTaskType::Libraries}));

  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"file":"f","checksum":"None","task_type":"Unknown"})", "missing field `url`"},
      {R"({"url":"u","file":"f","checksum":"None"})", "missing field `task_type`"},
      {"5", "invalid type: integer `5`, expected struct DownloadTask"},
      {R"(["u","f",null,"None"])",
       "invalid length 4, expected struct DownloadTask with 5 elements"},
      {R"(["u","f",null,"None","Unknown",1])",
       "invalid length 6, expected fewer elements in array"},
      {R"({"url":"u","file":"f","size_bytes":-1,"checksum":"None","task_type":"Unknown"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"url":"u","file":"f","checksum":"None","task_type":"Modrinth"})",
       "unknown variant `Modrinth`, expected one of `VersionInfo`, `Assets`, `Libraries`, "
       "`MojangJava`, `AuthlibInjector`, `ModrinthMod`, `CurseforgeMod`, `BeatThis`, "
       "`BraskQuorrel`, `Unknown`"},
      {R"({"url":"u","file":"f","checksum":"Md5","task_type":"Unknown"})",
       "unknown variant `Md5`, expected one of `Sha1`, `Sha256`, `Sha512`, `None`"},
      {R"({"url":"u","file":"f","checksum":"Sha1","task_type":"Unknown"})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"url":"u","file":"f","checksum":{"Sha1":5},"task_type":"Unknown"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"url":"u","file":"f","checksum":{"Sha1":"a","None":null},"task_type":"Unknown"})",
       "invalid value: map, expected map with a single key"},
      {R"({"url":"u","file":"f","checksum":7,"task_type":"Unknown"})",
       "invalid type: integer `7`, expected string or map"},
  };
  // The error texts must match exactly, not just by prefix.
  for (const auto& c : cases) {
    auto read = read_task(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

TEST(DownloadRecords, StateAndErrorRecords) {
  DownloadState state;
  EXPECT_EQ(download_state_to_json(state).dump(),
            R"({"completedTasks":0,"totalTasks":0,"completedBytes":0,"totalBytes":0,)"
            R"("phase":"DownloadFiles","speed":0})");
  // Copying shares the cells, so changes made through `copy` show in `state`'s message.
  DownloadState copy = state;
  copy->completed_bytes += 52133;
  copy->set_phase(DownloadPhase::VerifyExistingFiles);
  EXPECT_EQ(download_state_to_json(state)["completedBytes"], 52133);
  EXPECT_EQ(download_state_to_json(state)["phase"], "VerifyExistingFiles");

  EXPECT_EQ(
      DownloadError({DownloadError::Kind::Aborted, "task 7 was cancelled"}).to_record().dump(),
      R"({"kind":"Aborted","message":"task 7 was cancelled"})");
  EXPECT_EQ(DownloadError({DownloadError::Kind::ChunkLengthMismatch, ""}).to_record().dump(),
            R"({"kind":"ChunkLengthMismatch"})");
  EXPECT_EQ(DownloadError::io(std::make_error_code(std::errc::no_such_file_or_directory))
                .to_record()
                .dump(),
            R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j");
}

TEST(DownloadRecords, ChecksumsMatchTheirOwnDigestInEitherCase) {
  const std::string abc_sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // Starts a running digest from `kind`, feeds the bytes and compares the result with `expected`,
  // whose kind must match too.
  auto digest_of = [](std::string_view bytes, const Checksum& kind, const Checksum& expected) {
    auto running = init_checksum(kind);
    update_checksum(running, bytes);
    return finish_checksum_hex(running, expected);
  };
  EXPECT_TRUE(digest_of("abc", Checksum::sha1(abc_sha1), Checksum::sha1(abc_sha1)));
  std::string upper = abc_sha1;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // The expected digest in upper case must still match.
  EXPECT_TRUE(digest_of("abc", Checksum::sha1(upper), Checksum::sha1(upper)));
  std::string other = upper;
  // Changing one digit must break the match.
  other[0] = 'B';
  EXPECT_FALSE(digest_of("abc", Checksum::sha1(other), Checksum::sha1(other)));
  // The right hex under the wrong kind (Sha256) does not match.
  EXPECT_FALSE(digest_of("abc", Checksum::sha1(abc_sha1), Checksum::sha256(abc_sha1)));
  EXPECT_TRUE(digest_of("", Checksum::none(), Checksum::none()));
  // With no digest computed, only an expected `None` matches.
  EXPECT_FALSE(digest_of("", Checksum::none(), Checksum::sha1(abc_sha1)));
}

TEST(FetchVersionJson, ReadsTheBodyWhateverTheStatusAndFailsAsTheClientsDecodeError) {
  http::HttpResponse reply;
  // A 404 status with a valid body still parses: the status is not checked.
  reply.status = 404;
  reply.url = "http://127.0.0.1:1/loader.json";
  reply.body = R"({"id":"fabric-loader-0.15.0-1.20.4","inheritsFrom":"1.20.4"})";
  auto read = fetch_version_json(reply);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->inherits_from, "1.20.4");

  reply.body = "<html>Not Found</html>";
  // A body that is not JSON gives a Decode error naming the reply's URL.
  auto page = fetch_version_json(reply);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().kind, http::HttpError::Kind::Decode);
  EXPECT_EQ(page.error().message,
            "error decoding response body for url (http://127.0.0.1:1/loader.json)");
  reply.body = R"({"time":"x"})";
  // Valid JSON without the version fields fails as well.
  EXPECT_FALSE(fetch_version_json(reply));

  // A transport failure is passed on with its message unchanged.
  auto failed = fetch_version_json(
      std::unexpected(http::HttpError{http::HttpError::Kind::Transport, "Connection refused"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Connection refused");
}

}  // namespace
}  // namespace brask::download
