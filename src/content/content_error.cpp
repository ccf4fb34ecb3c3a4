#include "content/content_error.hpp"

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::content {
namespace {

struct VariantText {
  std::string_view name;
  // The fixed display text of a variant without payload, or the prefix of the payload.
  std::string_view text;
  bool has_payload;
};

constexpr std::array<VariantText, 12> kVariants = {{
    {"NBTPathNotFound", "NBT path not found", false},
    {"IsNotCompound", "Is not compound", false},
    {"Io", "", true},
    {"NBTParse", "", true},
    {"JSONParse", "", true},
    {"BadPack", "Bad Pack", false},
    {"Zip", "", true},
    {"WorldMap", "", true},
    {"WorldMapTask", "World map render task failed: ", true},
    {"WorldMapPng", "World map PNG encoding failed: ", true},
    {"NotAModFile", "Not a mod file", false},
    {"ModParseFailed", "Failed to parse mod metadata: ", true},
}};

const VariantText& variant(ContentError::Kind kind) { return kVariants[static_cast<size_t>(kind)]; }

}  // namespace

ContentError ContentError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view ContentError::kind_name() const { return variant(kind).name; }

std::string ContentError::display() const {
  const VariantText& v = variant(kind);
  if (!v.has_payload) return std::string(v.text);
  return std::string(v.text) + payload;
}

Json ContentError::to_record() const {
  if (!variant(kind).has_payload) return shared::error_record(kind_name());
  return shared::error_record(kind_name(), Json(payload));
}

}  // namespace brask::content
