#include "beat/analysis.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "shared/utf8.hpp"

namespace brask::beat {
namespace {

// Appends the shortest decimal form of a finite f32, or null.
void append_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 32> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void append_floats(std::string& out, std::span<const float> values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    append_float(out, values[i]);
  }
  out += ']';
}

void append_sizes(std::string& out, std::span<const std::uint64_t> values) {
  out += '[';
  std::array<char, 24> buffer;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), values[i]);
    out.append(buffer.data(), end);
  }
  out += ']';
}

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  std::array<char, 32> buffer;
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  double shortest = 0;
  std::from_chars(buffer.data(), end, shortest);
  return shortest;
}

Json floats_json(std::span<const float> values) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(values.size());
  for (float value : values) out.push_back(float_json(value));
  return out;
}

// The cache's reader. A long song's cache holds a million numbers and more; the JSON library's
// reader, which copies each number's characters and reads it as a double first, took over 400 ms
// for 1.5 million of them, so the form is read here: records, lists of numbers and the grammar of
// what a record skips. Each number is read from its own digits as an f32. Strings with escapes,
// which only keys and skipped values hold, are checked and decoded by the JSON library.
class AnalysisReader {
 public:
  explicit AnalysisReader(std::string_view text)
      : p_(text.data()), end_(text.data() + text.size()) {}

  bool read(BeatAnalysis& out) {
    bool read = record(kAnalysisFields, [&](size_t field) {
      switch (field) {
        case 0:
          return floats(out.beats);
        case 1:
          return floats(out.downbeats);
        case 2:
          return record(kTensorFields, [&](size_t tensor_field) {
            return tensor_field == 0 ? sizes(out.mel.shape) : floats(out.mel.data);
          });
        case 3:
          return floats(out.beat_logits);
        default:
          return floats(out.downbeat_logits);
      }
    });
    skip_space();
    return read && p_ == end_;
  }

 private:
  static constexpr std::array<std::string_view, 5> kAnalysisFields = {
      "beats", "downbeats", "mel", "beat_logits", "downbeat_logits"};
  static constexpr std::array<std::string_view, 2> kTensorFields = {"shape", "data"};
  static constexpr int kMaxDepth = 128;

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Skips white space and takes `c` when it comes next.
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // An object with the record's keys (each at most once, all of them; others skipped) or an
  // array of exactly its values in key order; `value(i)` reads the value of field i.
  template <size_t N, class Value>
  bool record(const std::array<std::string_view, N>& fields, Value&& value) {
    if (take('[')) {
      for (size_t i = 0; i < N; ++i) {
        if (i && !take(',')) return false;
        if (!value(i)) return false;
      }
      return take(']');
    }
    if (!take('{')) return false;
    std::array<bool, N> seen{};
    if (!take('}')) {
      do {
        std::string key;
        skip_space();
        if (!string(&key) || !take(':')) return false;
        auto known = std::ranges::find(fields, key);
        if (known == fields.end()) {
          if (!skip_value(1)) return false;
          continue;
        }
        auto field = static_cast<size_t>(known - fields.begin());
        if (seen[field] || !value(field)) return false;
        seen[field] = true;
      } while (take(','));
      if (!take('}')) return false;
    }
    return std::ranges::all_of(seen, [](bool s) { return s; });
  }

  // The text of a number by JSON's grammar; `integral` when it has no fraction or exponent.
  bool number(std::string_view& text, bool& integral) {
    skip_space();
    const char* start = p_;
    auto digits = [&] {
      const char* from = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ - from;
    };
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (digits() == 0) {
      return false;
    }
    integral = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integral = false;
      if (digits() == 0) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integral = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) return false;
    }
    text = std::string_view(start, static_cast<size_t>(p_ - start));
    return true;
  }

  bool floats(std::vector<float>& out) {
    return items([&] {
      std::string_view text;
      bool integral = false;
      float value = 0;
      if (!number(text, integral)) return false;
      // from_chars takes no sign but '-'; JSON has no other.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size()) return false;
      out.push_back(value);
      return true;
    });
  }

  bool sizes(std::vector<std::uint64_t>& out) {
    return items([&] {
      std::string_view text;
      bool integral = false;
      std::uint64_t value = 0;
      if (!number(text, integral) || !integral) return false;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size()) return false;
      out.push_back(value);
      return true;
    });
  }

  // An array whose every element `item()` reads.
  template <class Item>
  bool items(Item&& item) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!item()) return false;
    } while (take(','));
    return take(']');
  }

  // A string at the reader's place; its decoded text into `out` when asked for.
  bool string(std::string* out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* start = p_++;
    bool escaped = false;
    for (;;) {
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      char c = *p_++;
      if (c == '"') break;
      if (c == '\\') {
        escaped = true;
        if (p_ == end_) return false;
        ++p_;  // the escape's letter; the JSON library checks the rest below
      }
    }
    std::string_view quoted(start, static_cast<size_t>(p_ - start));
    if (!escaped) {
      if (!shared::is_valid_utf8(quoted)) return false;
      if (out) out->assign(quoted.substr(1, quoted.size() - 2));
      return true;
    }
    SortedJson decoded = SortedJson::parse(quoted, nullptr, false);
    if (decoded.is_discarded() || !decoded.is_string()) return false;
    if (out) *out = decoded.get<std::string>();
    return true;
  }

  // Any JSON value, checked and dropped.
  bool skip_value(int depth) {
    if (depth > kMaxDepth) return false;
    skip_space();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        ++p_;
        if (take('}')) return true;
        do {
          skip_space();
          if (!string(nullptr) || !take(':') || !skip_value(depth + 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++p_;
        if (take(']')) return true;
        do {
          if (!skip_value(depth + 1)) return false;
        } while (take(','));
        return take(']');
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default: {
        std::string_view text;
        bool integral = false;
        return number(text, integral);
      }
    }
  }

  bool word(std::string_view literal) {
    if (static_cast<size_t>(end_ - p_) < literal.size() ||
        std::string_view(p_, literal.size()) != literal) {
      return false;
    }
    p_ += literal.size();
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::string beat_analysis_text(const BeatAnalysis& analysis) {
  std::string out;
  // Most values take a dozen characters or less.
  out.reserve(64 +
              12 * (analysis.beats.size() + analysis.downbeats.size() + analysis.mel.data.size() +
                    analysis.beat_logits.size() + analysis.downbeat_logits.size()));
  out += R"({"beats":)";
  append_floats(out, analysis.beats);
  out += R"(,"downbeats":)";
  append_floats(out, analysis.downbeats);
  out += R"(,"mel":{"shape":)";
  append_sizes(out, analysis.mel.shape);
  out += R"(,"data":)";
  append_floats(out, analysis.mel.data);
  out += R"(},"beat_logits":)";
  append_floats(out, analysis.beat_logits);
  out += R"(,"downbeat_logits":)";
  append_floats(out, analysis.downbeat_logits);
  out += '}';
  return out;
}

Json beat_analysis_json(const BeatAnalysis& analysis) {
  Json mel = Json::object();
  mel["shape"] = analysis.mel.shape;
  mel["data"] = floats_json(analysis.mel.data);
  Json out = Json::object();
  out["beats"] = floats_json(analysis.beats);
  out["downbeats"] = floats_json(analysis.downbeats);
  out["mel"] = std::move(mel);
  out["beat_logits"] = floats_json(analysis.beat_logits);
  out["downbeat_logits"] = floats_json(analysis.downbeat_logits);
  return out;
}

std::optional<BeatAnalysis> read_beat_analysis(std::string_view text) {
  BeatAnalysis analysis;
  if (!AnalysisReader(text).read(analysis)) return std::nullopt;
  return analysis;
}

std::string shortest_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  append_float(out, value);
  return out;
}

}  // namespace brask::beat
