// The analysis's JSON form: compact, shortest f32 digits, non-finite values as null, and the
// reader's rules (every key required, extra keys skipped, repeated keys and trailing text
// refused, records as arrays).
#include "beat/analysis.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace brask::beat {
namespace {

// 0.1f is not exactly 0.1 yet writes as "0.1", 1e-7f needs an exponent, 3.4028235e38f is the
// largest finite f32, 1e-45f the smallest positive subnormal, and downbeat_logits is left empty.
BeatAnalysis sample() {
  BeatAnalysis a;
  a.beats = {0.5f, 1.0f, 1.5f};
  a.downbeats = {0.5f};
  a.mel = {{2, 2}, {0.1f, 1e-7f, -2.75f, 3.4028235e38f}};
  a.beat_logits = {16777216.0f, 1e-45f};
  a.downbeat_logits = {};
  return a;
}

// Integral values carry no ".0", and exponents appear as to_chars writes them ("1e-07",
// "3.4028235e+38").
constexpr std::string_view kSampleText =
    R"({"beats":[0.5,1,1.5],"downbeats":[0.5],"mel":{"shape":[2,2],"data":[0.1,1e-07,-2.75,)"
    R"(3.4028235e+38]},"beat_logits":[16777216,1e-45],"downbeat_logits":[]})";

TEST(BeatAnalysisText, CompactWithTheShortestDigitsAndNullForNonFinite) {
  EXPECT_EQ(beat_analysis_text(sample()), kSampleText);
  EXPECT_EQ(read_beat_analysis(kSampleText), sample());

  BeatAnalysis odd = sample();
  odd.beats = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
               -std::numeric_limits<float>::infinity(), 2.0f};
  std::string text = beat_analysis_text(odd);
  // NaN and both infinities become null, so the text stays valid JSON.
  EXPECT_TRUE(text.starts_with(R"({"beats":[null,null,null,2],)")) << text;
  // The reader's lists take numbers only, so such a result is refused and is analysed again rather
  // than served from the cache.
  EXPECT_FALSE(read_beat_analysis(text)) << "null in a list of numbers does not read back";
}

TEST(BeatAnalysisText, EveryFiniteValueReadsBackBitForBit) {
  // A fixed seed gives the same 20000 values on every run; random bit patterns reach subnormals
  // and extreme exponents.
  std::mt19937 random(7);
  BeatAnalysis a;
  while (a.mel.data.size() < 20000) {
    float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // Non-finite patterns are dropped because they are written as null.
    if (std::isfinite(value)) a.mel.data.push_back(value);
  }
  a.mel.shape = {a.mel.data.size()};
  auto back = read_beat_analysis(beat_analysis_text(a));
  ASSERT_TRUE(back);
  for (size_t i = 0; i < a.mel.data.size(); ++i) {
    // Bits are compared, not values, so a flipped sign of zero also fails; ASSERT stops at the
    // first mismatch.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back->mel.data[i]),
              std::bit_cast<std::uint32_t>(a.mel.data[i]))
        << a.mel.data[i];
  }
}

// The refused cases each break one rule: a bad escape, a trailing comma, 200 nested brackets
// beyond the depth limit of 128, the number forms 01, 1., +1 and NaN, null or non-numbers in a
// list, 1e39 beyond f32 range, -1 and 1.5 as a shape, a missing, extra or repeated field, and
// trailing text.
TEST(BeatAnalysisText, TheReadersRules) {
  const std::string tensor = R"({"shape":[1],"data":[0.25]})";
  // Holds the first three fields, so each case changes only the last two.
  const std::string rest = R"("beats":[1],"downbeats":[],"mel":)" + tensor;
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2]})", true},
      // A sixth key, of any shape, is skipped.
      {"{" + rest +
           R"(,"beat_logits":[],"extra":{"a":[null,"x",{"b":true}]},"downbeat_logits":[2]})",
       true},
      {R"({"version":3,)" + rest + R"(,"beat_logits":[],"downbeat_logits":[2]})", true},
      // Records as arrays of their values in key order, at either level.
      {R"([[1],[],[[1],[0.25]],[],[2]])", true},
      {R"({"beats":[1],"downbeats":[],"mel":[[1],[0.25]],"beat_logits":[],"downbeat_logits":[2]})",
       true},
      // Keys are compared decoded; white space anywhere between tokens.
      {R"( { "be\u0061ts" : [ 1 ] , "downbeats":[],"mel":)" + tensor +
           R"(,"beat_logits":[-0.5e1,1E2],"downbeat_logits":[2]} )",
       true},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2],"x":"\q"})", false},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2],"x":[1,]})", false},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2],"x":)" + std::string(200, '[') +
           std::string(200, ']') + "}",
       false},
      {"{" + rest + R"(,"beat_logits":[01],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[1.],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[+1],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[NaN],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[]})", false},
      {R"([[1],[],[[1],[0.25]],[]])", false},
      {R"([[1],[],[[1],[0.25]],[],[2],[]])", false},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2],"beats":[]})", false},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2]} x)", false},
      {"{" + rest + R"(,"beat_logits":[],"downbeat_logits":[2]}{})", false},
      {"{" + rest + R"(,"beat_logits":[null],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":["1"],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":1,"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[[1]],"downbeat_logits":[2]})", false},
      {"{" + rest + R"(,"beat_logits":[{}],"downbeat_logits":[2]})", false},
      // Beyond the range of an f32.
      {"{" + rest + R"(,"beat_logits":[1e39],"downbeat_logits":[2]})", false},
      {R"({"beats":[1],"downbeats":[],"mel":{"shape":[-1],"data":[]},"beat_logits":[],)"
       R"("downbeat_logits":[]})",
       false},
      {R"({"beats":[1],"downbeats":[],"mel":{"shape":[1.5],"data":[]},"beat_logits":[],)"
       R"("downbeat_logits":[]})",
       false},
      {"", false},
      {"[", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_beat_analysis(c.text).has_value(), c.reads) << c.text;
  }
  // A successful read fills every field, and a negative integer reads as an f32.
  auto read = read_beat_analysis("{" + rest + R"(,"beat_logits":[-3],"downbeat_logits":[2]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->beats, std::vector<float>{1.0f});
  EXPECT_EQ(read->mel, (Tensor{{1}, {0.25f}}));
  EXPECT_EQ(read->beat_logits, std::vector<float>{-3.0f});
}

TEST(BeatAnalysisJson, TheAnswerHasTheSameValuesWithTheirShortestDigits) {
  Json answer = beat_analysis_json(sample());
  // The JSON library writes integral doubles with ".0" (1.0, 16777216.0), but the other digits
  // match the cache text because float_json turns each f32 into the double its shortest digits
  // name.
  EXPECT_EQ(answer.dump(),
            R"({"beats":[0.5,1.0,1.5],"downbeats":[0.5],"mel":{"shape":[2,2],"data":[0.1,1e-07,)"
            R"(-2.75,3.4028235e+38]},"beat_logits":[16777216.0,1e-45],"downbeat_logits":[]})");
  // The reader takes this form too: "1.0" reads back to the same f32.
  EXPECT_EQ(read_beat_analysis(answer.dump()), sample());

  BeatAnalysis odd = sample();
  odd.beat_logits[0] = std::numeric_limits<float>::quiet_NaN();
  // NaN is null in the answer as well.
  EXPECT_TRUE(beat_analysis_json(odd)["beat_logits"][0].is_null());
}

}  // namespace
}  // namespace brask::beat
