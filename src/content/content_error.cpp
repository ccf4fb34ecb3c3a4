/*
 * Maps each ContentError kind to a shared error variant: its name, a text, and whether it carries
 * a payload. The name, the display text and the record are all built from that entry.
 */
#include "content/content_error.hpp"

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::content {
namespace {

const shared::ErrorVariant& variant(ContentError::Kind kind) {
  using Kind = ContentError::Kind;
  // When the third field is true, the text is a prefix put before the payload (empty for Io,
  // NBTParse and the like); when false, it is the whole display text.
  static constexpr auto kVariants = shared::error_variants<Kind>({
      {Kind::NBTPathNotFound, {"NBTPathNotFound", "NBT path not found", false}},
      {Kind::IsNotCompound, {"IsNotCompound", "Is not compound", false}},
      {Kind::Io, {"Io", "", true}},
      {Kind::NBTParse, {"NBTParse", "", true}},
      {Kind::JSONParse, {"JSONParse", "", true}},
      {Kind::BadPack, {"BadPack", "Bad Pack", false}},
      {Kind::Zip, {"Zip", "", true}},
      {Kind::WorldMap, {"WorldMap", "", true}},
      {Kind::WorldMapTask, {"WorldMapTask", "World map render task failed: ", true}},
      {Kind::WorldMapPng, {"WorldMapPng", "World map PNG encoding failed: ", true}},
      {Kind::NotAModFile, {"NotAModFile", "Not a mod file", false}},
      {Kind::ModParseFailed, {"ModParseFailed", "Failed to parse mod metadata: ", true}},
  });
  return kVariants[kind];
}

}  // namespace

ContentError ContentError::io(const std::error_code& ec) {
  // Io keeps the OS error's text, e.g. "No such file or directory (os error 2)".
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view ContentError::kind_name() const { return variant(kind).name; }

std::string ContentError::display() const { return variant(kind).display(payload); }

Json ContentError::to_record() const { return variant(kind).record(payload); }

}  // namespace brask::content
