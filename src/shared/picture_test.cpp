/*
 * Checks kind detection on sample heads, including near misses. Also checks that `png_size` reads
 * a size only from a complete, well-formed header chunk.
 */
#include "shared/picture.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/picture_bytes.hpp"

namespace brask::shared {
namespace {

using testing::png_bytes;

TEST(Picture, KindsAreToldByTheirFirstBytesAlone) {
  struct Case {
    std::string head;
    std::optional<PictureKind> kind;
  } cases[] = {
      {png_bytes(64, 64), PictureKind::Png},
      {std::string("\xff\xd8\xff\xe0", 4), PictureKind::Jpeg},
      {"GIF89a\x01\0", PictureKind::Gif},
      {"GIF87a", PictureKind::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PictureKind::Webp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},  // a sound, wrapped alike
      {std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt},
      {"\x89PNG\r\n", std::nullopt},  // cut short
      {"#!/bin/sh\necho hi\n", std::nullopt},
      {"root:x:0:0:root:/root:/bin/bash", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_kind(c.head), c.kind) << c.head;
}

TEST(Picture, APngSizeComesFromAWholeHeaderChunk) {
  EXPECT_EQ(png_size(png_bytes(64, 32)), (PictureSize{64, 32}));
  // 70000 needs more than two bytes, so this checks that all four bytes of the width field are
  // read; bytes after the chunk are ignored.
  EXPECT_EQ(png_size(png_bytes(70000, 1) + "more"), (PictureSize{70000, 1}));
  std::string other_chunk = png_bytes(64, 64);
  other_chunk.replace(12, 4, "IDAT");
  std::string wrong_length = png_bytes(64, 64);
  // Byte 11 is the last byte of the chunk's length field, so the length now reads 12.
  wrong_length[11] = 12;
  // Cut to 32 bytes, one short of the 33 needed.
  for (const auto& bytes : {png_bytes(64, 64).substr(0, 32), other_chunk, wrong_length,
                            std::string("GIF89a") + std::string(40, '\0')}) {
    EXPECT_EQ(png_size(bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace brask::shared
