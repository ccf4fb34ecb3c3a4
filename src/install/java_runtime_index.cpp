/*
 * Reads one file-manifest entry into the JavaFileInfo variant by its "type" key; the other records
 * are read through the Record field lists declared with them. The entry's object is read twice:
 * first for the tag alone, then for the chosen variant's fields, with unknown keys skipped each
 * time. The two public readers hand the whole reply text to read_json_text.
 */
#include "install/java_runtime_index.hpp"

#include <array>

namespace brask::shared {
namespace {

using install::java::JavaDirectory;
using install::java::JavaFile;
using install::java::JavaFileInfo;
using install::java::JavaLink;

// A required key read into `target`.
template <class T>
JsonField into(std::string_view key, T& target) {
  // The field keeps a reference to target, so each array below is read within the scope that owns
  // its targets.
  return {key, true, [&target](const JsonNode& node) -> std::optional<JsonError> {
            auto value = read_json<T>(node);
            if (!value) return std::move(value.error());
            target = std::move(*value);
            return std::nullopt;
          }};
}

}  // namespace

std::expected<JavaFileInfo, JsonError> JsonRead<JavaFileInfo>::read(const JsonNode& node) {
  if (!node.is_object()) {
    return std::unexpected(node.invalid_type("internally tagged enum JavaFileInfo"));
  }
  // The tag first, as if it were the entry's only key: a missing or repeated "type" fails here.
  std::string type;
  std::array tag{into("type", type)};
  if (auto ok = read_record(node, "JavaFileInfo", tag, false); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // The tag is case-sensitive: "Directory" falls through to the unknown-variant error.
  if (type == "file") {
    JavaFile file;
    std::array fields{into("downloads", file.downloads), into("executable", file.executable)};
    auto ok = read_record(node, "JavaFileInfo", fields, false);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return file;
  }
  // A directory carries no fields, so any other keys of its entry are ignored.
  if (type == "directory") return JavaDirectory{};
  if (type == "link") {
    JavaLink link;
    std::array fields{into("target", link.target)};
    auto ok = read_record(node, "JavaFileInfo", fields, false);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return link;
  }
  return std::unexpected(
      node.error("unknown variant `" + type + "`, expected one of `file`, `directory`, `link`"));
}

}  // namespace brask::shared

namespace brask::install::java {

std::expected<MojangJavaVersionList, shared::JsonError> read_java_runtime_index(
    std::string_view bytes) {
  return shared::read_json_text<MojangJavaVersionList>(bytes);
}

std::expected<Manifest, shared::JsonError> read_java_manifest(std::string_view bytes) {
  return shared::read_json_text<Manifest>(bytes);
}

}  // namespace brask::install::java
