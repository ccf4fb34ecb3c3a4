#include "beat/analysis.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <span>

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

// The cache's reader, on the JSON library's event interface: a cache holds a mel spectrogram
// of a million numbers or more, which as a tree of values would cost several times the text in
// memory, and each number is taken from its own digits as an f32 (read as a double first, a
// value could round differently).
class AnalysisReader : public nlohmann::json_sax<SortedJson> {
 public:
  bool done() const { return done_; }
  BeatAnalysis take() { return std::move(out_); }

  bool null() override { return scalar() == Slot::Ignored; }
  bool boolean(bool) override { return scalar() == Slot::Ignored; }
  bool string(string_t&) override { return scalar() == Slot::Ignored; }
  bool binary(binary_t&) override { return false; }

  bool number_integer(number_integer_t value) override {
    switch (scalar()) {
      case Slot::Floats:
        top().floats->push_back(static_cast<float>(value));
        return true;
      case Slot::Ignored:
        return true;
      default:
        return false;  // sizes are never negative
    }
  }

  bool number_unsigned(number_unsigned_t value) override {
    switch (scalar()) {
      case Slot::Floats:
        top().floats->push_back(static_cast<float>(value));
        return true;
      case Slot::Sizes:
        top().sizes->push_back(value);
        return true;
      case Slot::Ignored:
        return true;
      default:
        return false;
    }
  }

  bool number_float(number_float_t, const string_t& text) override {
    switch (scalar()) {
      case Slot::Floats: {
        float value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) return false;
        top().floats->push_back(value);
        return true;
      }
      case Slot::Ignored:
        return true;
      default:
        return false;
    }
  }

  bool start_object(std::size_t) override { return open(next(), false); }
  bool start_array(std::size_t) override { return open(next(), true); }

  bool key(string_t& key) override {
    Frame& frame = top();
    if (frame.slot == Slot::Ignored) return true;
    frame.field = -1;
    auto names = field_names(frame.slot);
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != key) continue;
      if (frame.seen & (1u << i)) return false;  // a key given twice
      frame.field = static_cast<int>(i);
      frame.seen |= 1u << i;
    }
    return true;
  }

  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Slot { Analysis, Tensor, Floats, Sizes, Ignored, None };

  struct Frame {
    Slot slot;
    bool array = false;
    // Records: the field whose value comes next (-1: a key the record does not name).
    int field = -1;
    unsigned seen = 0;
    std::vector<float>* floats = nullptr;
    std::vector<std::uint64_t>* sizes = nullptr;
  };

  static std::span<const std::string_view> field_names(Slot slot) {
    static constexpr std::array<std::string_view, 5> kAnalysis = {"beats", "downbeats", "mel",
                                                                  "beat_logits", "downbeat_logits"};
    static constexpr std::array<std::string_view, 2> kTensor = {"shape", "data"};
    if (slot == Slot::Analysis) return kAnalysis;
    if (slot == Slot::Tensor) return kTensor;
    return {};
  }

  Frame& top() { return stack_.back(); }

  // What the value that starts now is, with the member it goes to.
  Slot next() {
    if (stack_.empty()) return done_ ? Slot::None : Slot::Analysis;
    Frame& frame = top();
    switch (frame.slot) {
      case Slot::Floats:
      case Slot::Sizes:
      case Slot::Ignored:
        return frame.slot;
      case Slot::Analysis:
      case Slot::Tensor:
        break;
      case Slot::None:
        return Slot::None;
    }
    if (frame.array) {
      if (frame.seen == (1u << field_names(frame.slot).size()) - 1) return Slot::None;
      frame.field = std::popcount(frame.seen);
      frame.seen |= 1u << frame.field;
    }
    if (frame.field < 0) return Slot::Ignored;
    target_floats_ = nullptr;
    target_sizes_ = nullptr;
    if (frame.slot == Slot::Tensor) {
      Tensor& mel = out_.mel;
      if (frame.field == 0) {
        target_sizes_ = &mel.shape;
        return Slot::Sizes;
      }
      target_floats_ = &mel.data;
      return Slot::Floats;
    }
    switch (frame.field) {
      case 0:
        target_floats_ = &out_.beats;
        return Slot::Floats;
      case 1:
        target_floats_ = &out_.downbeats;
        return Slot::Floats;
      case 2:
        return Slot::Tensor;
      case 3:
        target_floats_ = &out_.beat_logits;
        return Slot::Floats;
      default:
        target_floats_ = &out_.downbeat_logits;
        return Slot::Floats;
    }
  }

  // What a single value that comes now is: numbers go only into a list already open.
  Slot scalar() {
    Slot slot = next();
    if ((slot == Slot::Floats || slot == Slot::Sizes) && top().slot != slot) return Slot::None;
    return slot;
  }

  bool open(Slot slot, bool array) {
    switch (slot) {
      case Slot::Analysis:
      case Slot::Tensor:
      case Slot::Ignored:
        break;
      case Slot::Floats:
      case Slot::Sizes:
        // Only a record's member opens a list; a list holds numbers alone.
        if (!array || top().slot == slot) return false;
        break;
      case Slot::None:
        return false;
    }
    stack_.push_back({slot, array, -1, 0, target_floats_, target_sizes_});
    return true;
  }

  bool close() {
    Frame frame = stack_.back();
    stack_.pop_back();
    if ((frame.slot == Slot::Analysis || frame.slot == Slot::Tensor) &&
        frame.seen != (1u << field_names(frame.slot).size()) - 1) {
      return false;  // a key missing, or an array too short
    }
    if (stack_.empty()) done_ = true;
    return true;
  }

  std::vector<Frame> stack_;
  std::vector<float>* target_floats_ = nullptr;
  std::vector<std::uint64_t>* target_sizes_ = nullptr;
  BeatAnalysis out_;
  bool done_ = false;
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
  AnalysisReader reader;
  bool read = SortedJson::sax_parse(text, &reader, SortedJson::input_format_t::json, true);
  if (!read || !reader.done()) return std::nullopt;
  return reader.take();
}

std::string shortest_float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string out;
  append_float(out, value);
  return out;
}

}  // namespace brask::beat
