#pragma once

// The one error of the content component: the mod readers, the pack listings, the save and world
// commands and the world-map renderer fail with it, and the content commands answer with its
// record.

#include <string>
#include <string_view>
#include <system_error>

#include "shared/json.hpp"

namespace brask::content {

struct ContentError {
  enum class Kind {
    NBTPathNotFound,
    IsNotCompound,
    Io,
    NBTParse,
    JSONParse,
    BadPack,
    Zip,
    WorldMap,
    WorldMapTask,
    WorldMapPng,
    NotAModFile,
    ModParseFailed,
    kCount,
  };
  Kind kind = Kind::Io;
  // The payload as text: the I/O, NBT, JSON, zip or world-map error's own text, or the text a
  // task, PNG or mod metadata failure carries. Empty for the variants without payload.
  std::string payload;

  static ContentError io(const std::error_code& ec);
  static ContentError not_a_mod_file() { return {Kind::NotAModFile, {}}; }
  static ContentError mod_parse_failed(std::string text) {
    return {Kind::ModParseFailed, std::move(text)};
  }

  // The variant's name, as the record's "kind".
  std::string_view kind_name() const;
  // The text log lines show: the payload behind its prefix ("Failed to parse mod metadata: ..."),
  // the payload's own text, or the fixed text of a variant without payload.
  std::string display() const;
  // {"kind": ...} for a variant without payload; otherwise {"kind": ..., "message": ...} with the
  // payload's text alone (no display prefix).
  Json to_record() const;

  bool operator==(const ContentError&) const = default;
};

}  // namespace brask::content
