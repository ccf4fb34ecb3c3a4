#include "curseforge/curseforge_error.hpp"

#include <array>

#include "shared/error_record.hpp"

namespace brask::curseforge {
namespace {

constexpr std::array<shared::ErrorVariant, 3> kVariants = {{
    {"Network", "", true},
    {"Io", "", true},
    {"UrlParse", "", true},
}};

}  // namespace

std::string_view CurseforgeError::kind_name() const {
  return kVariants[static_cast<size_t>(kind)].name;
}

Json CurseforgeError::to_record() const {
  return kVariants[static_cast<size_t>(kind)].record(message);
}

}  // namespace brask::curseforge
