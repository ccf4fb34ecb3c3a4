/*
 * Checks, for every variant, the text display() gives and the JSON to_record() writes. Variants
 * without payload show their fixed text and record only "kind". Payload variants show the payload,
 * behind a prefix for the world-map task, PNG and mod-parse ones, and record it bare as "message".
 * The last case is an Io error taken from a real failed read.
 */
#include "content/content_error.hpp"

#include <gtest/gtest.h>

#include "shared/files.hpp"

namespace brask::content {
namespace {

TEST(ContentError, DisplayTextsAndRecordsOfEveryVariant) {
  using K = ContentError::Kind;
  struct Case {
    ContentError error;
    const char* display;
    const char* record;
  } cases[] = {
      {{K::NBTPathNotFound, ""}, "NBT path not found", R"({"kind":"NBTPathNotFound"})"},
      {{K::IsNotCompound, ""}, "Is not compound", R"({"kind":"IsNotCompound"})"},
      {{K::NBTParse, "bad tag"}, "bad tag", R"({"kind":"NBTParse","message":"bad tag"})"},
      {{K::JSONParse, "EOF while parsing a value at line 1 column 0"},
       "EOF while parsing a value at line 1 column 0",
       R"({"kind":"JSONParse","message":"EOF while parsing a value at line 1 column 0"})"},
      {{K::BadPack, ""}, "Bad Pack", R"({"kind":"BadPack"})"},
      {{K::Zip, "invalid Zip archive"},
       "invalid Zip archive",
       R"({"kind":"Zip","message":"invalid Zip archive"})"},
      {{K::WorldMap, "Region file truncated"},
       "Region file truncated",
       R"({"kind":"WorldMap","message":"Region file truncated"})"},
      {{K::WorldMapTask, "X"},
       "World map render task failed: X",
       R"({"kind":"WorldMapTask","message":"X"})"},
      {{K::WorldMapPng, "X"},
       "World map PNG encoding failed: X",
       R"({"kind":"WorldMapPng","message":"X"})"},
      {ContentError::not_a_mod_file(), "Not a mod file", R"({"kind":"NotAModFile"})"},
      {ContentError::mod_parse_failed("malformed mcmod.info"),
       "Failed to parse mod metadata: malformed mcmod.info",
       R"({"kind":"ModParseFailed","message":"malformed mcmod.info"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    // dump() gives compact JSON with "kind" first, so the records are compared as exact text.
    EXPECT_EQ(c.error.to_record().dump(), c.record);
  }

  // Reading a path that does not exist yields the OS error; the expected text is the POSIX "No
  // such file or directory" with its code 2.
  auto missing = shared::read_file("/nonexistent/brask/file", 1);
  ASSERT_FALSE(missing);
  ContentError io = ContentError::io(missing.error());
  EXPECT_EQ(io.display(), "No such file or directory (os error 2)");
  EXPECT_EQ(io.to_record().dump(),
            R"j({"kind":"Io","message":"No such file or directory (os error 2)"})j");
}

}  // namespace
}  // namespace brask::content
