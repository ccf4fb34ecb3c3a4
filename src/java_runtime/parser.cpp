/*
 * Line-based readers for what a Java installation says about itself, plus the rule that turns a
 * version text into its major. Both readers split the text into lines and trim each one. They
 * split a line at its first "=" and keep the first value seen for each field. The probe reader
 * also takes a version from a quoted "version" line while none is known yet. merge_probe_info then
 * combines the two readers' answers field by field. All returned strings are copies, while the
 * line and key views point into the caller's text only during a call.
 */
#include "java_runtime/parser.hpp"

#include <cctype>
#include <charconv>
#include <vector>

#include "shared/utf8.hpp"

namespace brask::java_runtime {
namespace {

using shared::trim_unicode_whitespace;

// Removes every leading and trailing quote, so a value written as ""x86_64"" becomes x86_64;
// quotes inside the value stay.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// The lines of a text, each without its "\n" and a "\r" before it.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive the vector.
  std::vector<std::string_view> lines;
  while (true) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A text ending in "\n" yields a last empty line: "a\n" gives {"a", ""}. An empty text gives
    // one empty line.
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

// "key = value" split at the first "=", both sides trimmed; nullopt without "=" or key.
std::optional<KeyValue> split_key_value(std::string_view line) {
  // Only the first "=" splits, so a value may itself contain "=".
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto key = trim_unicode_whitespace(line.substr(0, eq));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, strip_quotes(trim_unicode_whitespace(line.substr(eq + 1)))};
}

// The first occurrence wins, and later duplicates are ignored. The slot's type is built from a
// std::string, which serves both plain text and filesystem paths.
template <class T>
void set_once(std::optional<T>& slot, std::string_view value) {
  if (!slot) slot.emplace(std::string(value));
}

// The text between the first two double quotes after the word "version" (in any case):
// `openjdk version "17.0.2" 2022-01-18` gives 17.0.2.
std::optional<std::string> quoted_version(std::string_view line) {
  // Lowercasing byte by byte keeps the length, so positions found in the copy are valid in the
  // original line, whose quoted text is returned unchanged.
  std::string lower(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto word = lower.find("version");
  if (word == std::string::npos) return std::nullopt;
  // Searches from the end of the word (7 characters). `java VERSION "1.8.0_392"` gives 1.8.0_392.
  auto open = line.find('"', word + 7);
  if (open == std::string_view::npos) return std::nullopt;
  auto close = line.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(open + 1, close - open - 1));
}

}  // namespace

// Trace "1.8.0_392": nothing cut at "-" or "+", the prefix "1." is dropped giving "8.0_392", cut
// at "." giving "8", read as 8. For "17.0.2+8", the text is cut to "17.0.2", then to "17".
std::optional<std::uint32_t> parse_java_major_version(std::string_view version) {
  auto text = trim_unicode_whitespace(version);
  text = text.substr(0, text.find_first_of("-+"));
  if (text.starts_with("1.")) text.remove_prefix(2);
  text = text.substr(0, text.find('.'));
  std::uint32_t major = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), major);
  // Rejects an empty text ("+17" and "1." both end up as ""), an overflow ("4294967296" is out of
  // range for 32 bits) and trailing non-digits ("17a").
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return major;
}

ProbeInfo parse_release_file(std::string_view text) {
  ProbeInfo info;
  for (auto raw : lines_of(text)) {
    auto line = trim_unicode_whitespace(raw);
    // Only the release file skips "#" comment lines. Keys are matched case-sensitively below, so
    // java_version is a different key.
    if (line.empty() || line.starts_with('#')) continue;
    auto entry = split_key_value(line);
    if (!entry) continue;
    if (entry->key == "JAVA_VERSION") set_once(info.version, entry->value);
    if (entry->key == "IMPLEMENTOR") set_once(info.vendor, entry->value);
    if (entry->key == "OS_ARCH") set_once(info.arch, entry->value);
  }
  // An empty JAVA_VERSION still sets the version "" but gives no major.
  if (info.version) info.major = parse_java_major_version(*info.version);
  return info;
}

std::optional<ProbeInfo> parse_probe_output(std::string_view text) {
  ProbeInfo info;
  for (auto raw : lines_of(text)) {
    auto line = trim_unicode_whitespace(raw);
    // Of java.runtime.version and java.version, whichever line comes first sets the version.
    if (auto entry = split_key_value(line)) {
      if (entry->key == "java.runtime.version" || entry->key == "java.version") {
        set_once(info.version, entry->value);
      } else if (entry->key == "java.home") {
        set_once(info.java_home, entry->value);
      } else if (entry->key == "java.vendor") {
        set_once(info.vendor, entry->value);
      } else if (entry->key == "os.arch") {
        set_once(info.arch, entry->value);
      }
    } else if (!info.version) {
      info.version = quoted_version(line);
    }
  }
  // The major is not one of the four, so output with none of them, such as an error message, gives
  // nothing.
  if (!info.version && !info.vendor && !info.arch && !info.java_home) return std::nullopt;
  if (info.version) info.major = parse_java_major_version(*info.version);
  return info;
}

// Each field, major included, is filled on its own. A base version "" therefore stays "" while the
// major can come from `other`.
ProbeInfo merge_probe_info(ProbeInfo base, const ProbeInfo& other) {
  if (!base.version) base.version = other.version;
  if (!base.vendor) base.vendor = other.vendor;
  if (!base.arch) base.arch = other.arch;
  if (!base.java_home) base.java_home = other.java_home;
  if (!base.major) base.major = other.major;
  return base;
}

}  // namespace brask::java_runtime
