#include "content/content_error.hpp"

#include <array>

#include "shared/error_record.hpp"
#include "shared/files.hpp"

namespace brask::content {
namespace {

constexpr std::array<shared::ErrorVariant, 12> kVariants = {{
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

const shared::ErrorVariant& variant(ContentError::Kind kind) {
  return kVariants[static_cast<size_t>(kind)];
}

}  // namespace

ContentError ContentError::io(const std::error_code& ec) {
  return {Kind::Io, shared::os_error_text(ec)};
}

std::string_view ContentError::kind_name() const { return variant(kind).name; }

std::string ContentError::display() const { return variant(kind).display(payload); }

Json ContentError::to_record() const { return variant(kind).record(payload); }

}  // namespace brask::content
