/*
 * Tests a TOML reader and writer and the typed record reader built on them. `parse` turns text
 * into a root `Table`, or into an error text that starts with "TOML parse error at line". By
 * default it reads TOML 1.0, and `Edition::V1_1` adds the newer notations. `to_json` flattens a
 * parsed tree into JSON so that a whole document is checked in one comparison. The writer tests
 * parse `write`'s output and write it again, expecting the same text back, and the record tests
 * read declared structs through `Record` specializations and `Reader<T>`.
 */
#include "shared/toml.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared/json.hpp"
#include "shared/toml_fields.hpp"

namespace brask::shared::toml {
namespace {

// The parsed tree as JSON, dates tagged, so that a whole document is compared at once.
Json to_json(const Value& v) {
  // Every enumerator returns from its own case, so the trailing return is reached only for a type
  // value outside the enumeration.
  switch (v.type()) {
    case Value::Type::String:
      return *v.as_string();
    case Value::Type::Integer: {
      const Integer& i = *v.as_integer();
      // The value is built as -(magnitude - 1) - 1 so that a magnitude of 9223372036854775808
      // never has to fit in int64 before negation: 9223372036854775807 is negated, then 1 is taken
      // off, giving the int64 minimum. A magnitude of 0 wraps to all ones, converts to -1 and
      // yields 0.
      if (i.negative) return -static_cast<std::int64_t>(i.magnitude - 1) - 1;
      // A non-negative magnitude is kept unsigned, so values up to 18446744073709551615 reach the
      // JSON intact.
      return i.magnitude;
    }
    case Value::Type::Float:
      return *v.as_float();
    case Value::Type::Boolean:
      return *v.as_boolean();
    case Value::Type::DateTime: {
      // The name is picked by the kind's integer value, and the date becomes a one-key object
      // holding its text exactly as read, so the expected JSON checks both the kind and the
      // spelling.
      static const char* kKinds[] = {"offset", "local-datetime", "local-date", "local-time"};
      return Json{{kKinds[static_cast<int>(v.as_datetime()->kind)], v.as_datetime()->text}};
    }
    case Value::Type::Array: {
      Json out = Json::array();
      // Nested arrays and tables recurse, so a document compares as one tree.
      for (const auto& item : *v.as_array()) out.push_back(to_json(item));
      return out;
    }
    case Value::Type::Table: {
      Json out = Json::object();
      // Entries are copied in the table's own order; a repeated key would overwrite here, but the
      // parser rejects repeats before this point.
      for (const auto& e : v.as_table()->entries()) out[e.key] = to_json(e.value);
      return out;
    }
  }
  return nullptr;
}

// A failed parse records the input and error text and returns null, so the comparison that follows
// also fails instead of dereferencing an empty result.
Json parse_json(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc) << text << "\n" << doc.error();
  if (!doc) return nullptr;
  // The root table is wrapped in a `Value` so the same recursive conversion applies to it.
  return to_json(Value(std::move(*doc)));
}

TEST(TomlParse, ReadsTheNotationsOfTomlOneZero) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  const Case cases[] = {
      {"", "{}"},
      {"# only a comment\n\n", "{}"},
      {"a = 1\nb = \"x\" # trailing\nc = true\nd = false", R"({"a":1,"b":"x","c":true,"d":false})"},
      // Integers: the unsigned 64-bit range, signs, separators, other bases.
      {"max = 18446744073709551615\nmin = -9223372036854775808\nzero = -0\nplus = +99\n"
       "sep = 1_000\nhex = 0xDEAD_beef\noct = 0o755\nbin = 0b1101",
       R"({"max":18446744073709551615,"min":-9223372036854775808,"zero":0,"plus":99,)"
       R"("sep":1000,"hex":3735928559,"oct":493,"bin":13})"},
      {"a = 3.14\nb = -0.01\nc = 5e+22\nd = 1e06\ne = -2E-2\nf = 6.626e-34\ng = 9_224.5",
       R"({"a":3.14,"b":-0.01,"c":5e22,"d":1e6,"e":-0.02,"f":6.626e-34,"g":9224.5})"},
      // Strings of the four kinds.
      {R"(a = "tab\there \"q\" \u00e9 \U0001F600")"
       "\n"
       R"(b = 'C:\Users\nodejs\templates')"
       "\n"
       "c = \"\"\"\nline one\nline two \\\n    joined\"\"\"\n"
       "d = '''\nraw \\n ''quoted'' '''\n"
       "e = \"\"\"\"quoted\" at both ends\"\"\"\"\"\n",
       R"({"a":"tab\there \"q\" é 😀","b":"C:\\Users\\nodejs\\templates",)"
       R"("c":"line one\nline two joined","d":"raw \\n ''quoted'' ",)"
       R"("e":"\"quoted\" at both ends\"\""})"},
      // Keys: quoted, dotted, with blanks around the dots.
      {"\"a b\".c = 1\nsite.\"google.com\" = true\nx . y = 2\n'' = 3\n1234 = 4",
       R"({"a b":{"c":1},"site":{"google.com":true},"x":{"y":2},"":3,"1234":4})"},
      // Tables: nested, implicit then defined, array of tables with sub-tables, inline.
      {"[a.b.c]\nx = 1\n[a]\ny = 2\n[[p]]\nn = 1\n[p.q]\nm = 1\n[[p]]\nn = 2\n"
       "[t]\ni = { k = 1, l.m = [1, 2] }\n",
       R"({"a":{"b":{"c":{"x":1}},"y":2},"p":[{"n":1,"q":{"m":1}},{"n":2}],)"
       R"("t":{"i":{"k":1,"l":{"m":[1,2]}}}})"},
      // Dotted keys make tables to which a header may add sub-tables.
      {"[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n",
       R"({"fruit":{"apple":{"color":"red","texture":{"smooth":true}}}})"},
      // Arrays across lines with comments and a trailing comma; mixed kinds.
      {"a = [\n  1, # one\n  2,\n]\nb = [[1], [\"x\"], {c = 1}]\nc = []",
       R"({"a":[1,2],"b":[[1],["x"],{"c":1}],"c":[]})"},
      // Dates and times of every kind.
      {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00.999999-07:00\n"
       "c = 1979-05-27 07:32:00\nd = 1979-05-27\ne = 07:32:00.5\nf = 2024-02-29",
       R"({"a":{"offset":"1979-05-27T07:32:00Z"},"b":{"offset":"1979-05-27T00:32:00.999999-07:00"},)"
       R"("c":{"local-datetime":"1979-05-27 07:32:00"},"d":{"local-date":"1979-05-27"},)"
       R"("e":{"local-time":"07:32:00.5"},"f":{"local-date":"2024-02-29"}})"},
      // A byte-order mark and CRLF line ends.
      {"\xEF\xBB\xBF"
       "a = 1\r\n[b]\r\nc = \"\"\"x\r\ny\"\"\"\r\n",
       R"({"a":1,"b":{"c":"x\ny"}})"},
  };
  // The expected text goes through the JSON parser, so spellings such as 5e22 and 5e+22 compare by
  // value.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json(c.text), Json::parse(c.json)) << c.text;
  }
  // NaN is checked apart from the table because NaN never compares equal, not even to itself.
  auto nan = parse(R"(a = nan
b = -inf)");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan->find("a")->as_float()));
  EXPECT_EQ(*nan->find("b")->as_float(), -std::numeric_limits<double>::infinity());
}

// Each 1.1 notation must parse under `Edition::V1_1` and fail under the default edition.
TEST(TomlParse, TheOneOneEditionAddsItsNotationsAndOnlyThere) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  const Case cases[] = {
      {"t = {\n  a = 1, # one\n  b = [2],\n}\n", R"({"t":{"a":1,"b":[2]}})"},
      {"e = \"\\e[0m \\x41\\xe9\"", R"({"e":"\u001b[0m A\u00e9"})"},
      {"a = 07:32\nb = 1979-05-27T07:32Z", R"({"a":{"local-time":"07:32"},)"
                                           R"("b":{"offset":"1979-05-27T07:32Z"}})"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text, Edition::V1_1);
    ASSERT_TRUE(doc) << c.text << "\n" << doc.error();
    EXPECT_EQ(to_json(Value(std::move(*doc))), Json::parse(c.json)) << c.text;
    EXPECT_FALSE(parse(c.text)) << c.text;
  }
  // Even under 1.1, a doubled or lone comma in an inline table, a `\x` escape with one hex digit
  // and a time ending in a colon stay errors.
  for (std::string_view bad : {"t = {a = 1,,}", "t = {,}", "e = \"\\x4\"", "a = 07:32:"}) {
    EXPECT_FALSE(parse(bad, Edition::V1_1)) << bad;
  }
}

// Each text must fail, and its error must carry the common prefix.
TEST(TomlParse, RejectsWhatTomlForbids) {
  const std::string_view cases[] = {
      // Keys and tables defined twice, whatever the notation.
      "a = 1\na = 2",
      "[a]\n[a]",
      "[a]\nb = 1\n[a.b]",
      "a.b = 1\n[a]",
      "a.b = 1\na.b.c = 2",
      "a = {b = 1}\n[a.c]",
      "a = {b = 1}\na.c = 2",
      "a = []\n[[a]]",
      "[[a]]\n[a]",
      "[a.b.c]\nz = 1\n[a]\nb.c.t = 2",
      "a = {b = 1, b = 2}",
      // Integers.
      "a = 18446744073709551616",
      "a = -9223372036854775809",
      "a = 01",
      "a = 1__0",
      "a = _1",
      "a = 1_",
      "a = +0x1",
      "a = 0x",
      "a = 0o8",
      "a = 0b2",
      // Floats.
      "a = 1.",
      "a = .5",
      "a = 1e",
      "a = 01.5",
      "a = 1e400",
      // Strings.
      "a = \"x\ny\"",
      "a = \"\\q\"",
      "a = \"\\uD800\"",
      "a = \"open",
      "a = '''open",
      "a = \"\"\"x\"\"\"\"\"\"",
      "a = \"bell\x07\"",
      "a = \"\xff\"",
      // Dates and times.
      "a = 2023-02-30",
      "a = 2023-13-01",
      "a = 1979-05-27T25:00:00",
      "a = 1979-05-27T07:32",
      "a = 1979-05-27T07:32:00+25:00",
      // Layout.
      "a =",
      "a = 1 b = 2",
      "a = 1\rb = 2",
      "a = {b = 1,}",
      "a = {b = 1\n}",
      "[a",
      "[[a]",
      "[ [a] ]",
      "= 1",
      "a = 1 # bell \x07",
      "a = truex",
  };
  for (auto text : cases) {
    auto doc = parse(text);
    EXPECT_FALSE(doc) << text;
    // The message is read only after a failure, since a successful result holds no error.
    if (!doc) {
      EXPECT_TRUE(doc.error().starts_with("TOML parse error at line ")) << doc.error();
    }
  }
  // 100 nested brackets are accepted while 100000 are refused, so the depth limit lies between the
  // two.
  EXPECT_TRUE(parse("a = " + std::string(100, '[') + std::string(100, ']')));
  EXPECT_FALSE(parse("a = " + std::string(100000, '[')));
  // Dotted keys and headers nest tables too; a long chain of them must be refused like deep
  // brackets rather than exhaust the stack when the tree is written or dropped.
  auto chain = [](size_t n) {
    std::string keys = "a";
    for (size_t i = 1; i < n; ++i) keys += ".a";
    return keys;
  };
  EXPECT_TRUE(parse(chain(100) + " = 1"));
  EXPECT_TRUE(parse("[" + chain(100) + "]\nb = 1"));
  EXPECT_FALSE(parse(chain(100000) + " = 1"));
  EXPECT_FALSE(parse("[" + chain(100000) + "]"));
  EXPECT_FALSE(parse("[[" + chain(100000) + "]]"));
  // A header 100 deep plus a dotted key 100 deep inside it is refused, though each alone passes,
  // so the limit counts the combined depth and lies between 100 and 200.
  EXPECT_FALSE(parse("[" + chain(100) + "]\n" + chain(100) + " = 1"));
  // Inline tables add to the same depth count: 1 + 100 + 100 levels are refused.
  EXPECT_FALSE(parse("x = {" + chain(100) + " = {" + chain(100) + " = 1}}"));

  auto dup = parse("a = 1\n\n[t]\nx = 1\nx = 2\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "TOML parse error at line 5, column 1: duplicate key `x`");
}

TEST(TomlParse, TablesOfManyKeysReadInProportionToTheirSize) {
  // A linear search per key made reading a table quadratic in its keys: a 4 MiB file took
  // minutes. Keys past the first few are found through an index; duplicates are still caught.
  std::string keys, tables;
  for (int i = 0; i < 50000; ++i) {
    keys += fmt::format("k{} = {}\n", i, i);
    tables += fmt::format("[t{}]\n", i);
  }
  auto many = parse(keys);
  ASSERT_TRUE(many) << many.error();
  ASSERT_EQ(many->size(), 50000u);
  EXPECT_EQ(many->find("k12345")->as_integer()->magnitude, 12345u);
  // A key that is absent yields nullptr rather than an error.
  EXPECT_EQ(many->find("k-1"), nullptr);
  // 50000 headers after 50000 keys check that table headers also go through the index.
  auto both = parse(keys + tables);
  ASSERT_TRUE(both) << both.error();
  EXPECT_TRUE(both->find("t49999")->is_table());
  auto dup = parse(keys + "k17 = 1\n");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "TOML parse error at line 50001, column 1: duplicate key `k17`");
  // A copied table finds its keys too.
  Table copy = *many;
  EXPECT_EQ(copy.find("k49999")->as_integer()->magnitude, 49999u);
}

// Plain keys are written first, in insertion order, and tables follow depth first. A table holding
// only sub-tables gets no header of its own, an empty table gets a bare header, and an array of
// tables becomes repeated `[[...]]` blocks. Arrays of two or more items span lines with four-space
// indents, and a one-item array stays inline.
TEST(TomlWrite, LaysOutTablesBelowPlainKeysDepthFirst) {
  Table inner;
  inner.insert("x", Value::from_u64(1));
  Table only_tables;
  only_tables.insert("inner", inner);
  Table element;
  element.insert("n", "one");
  element.insert("sub", inner);
  Table root;
  root.insert("first", true);
  root.insert("section", only_tables);  // no header of its own
  root.insert("empty", Table());        // a bare header
  // Sign and magnitude are separate, so {true, 5} is written as -5.
  root.insert("last", Integer{true, 5});
  root.insert("elements", Array{element, element});
  root.insert("no_elements", Array{});
  root.insert("list", Array{Value("a"), Value("b")});
  root.insert("one", Array{Value("a")});
  // An array mixing an integer and a table is not all tables, so it stays an inline value holding
  // `{}` instead of becoming `[[mixed]]`.
  root.insert("mixed", Array{Value::from_u64(1), Value(Table())});

  auto text = write(root);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "first = true\n"
            "last = -5\n"
            "no_elements = []\n"
            "list = [\n"
            "    \"a\",\n"
            "    \"b\",\n"
            "]\n"
            "one = [\"a\"]\n"
            "mixed = [\n"
            "    1,\n"
            "    {},\n"
            "]\n"
            "\n"
            "[section.inner]\n"
            "x = 1\n"
            "\n"
            "[empty]\n"
            "\n"
            "[[elements]]\n"
            "n = \"one\"\n"
            "\n"
            "[elements.sub]\n"
            "x = 1\n"
            "\n"
            "[[elements]]\n"
            "n = \"one\"\n"
            "\n"
            "[elements.sub]\n"
            "x = 1\n");
  // Parsing the output and writing it again must give identical text, which shows the layout is
  // stable.
  auto back = parse(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write(*back), text);
}

TEST(TomlWrite, ChoosesTheStringFormAndReadsBackEveryText) {
  struct Case {
    std::string text;
    std::string_view written;  // empty: any form that reads back
  };
  const Case cases[] = {
      {"plain text", "\"plain text\""},
      {"", "\"\""},
      {R"(C:\Program Files\Java)", R"('C:\Program Files\Java')"},
      {R"(say "hi")", R"('say "hi"')"},
      {R"(it's C:\x)", R"("it's C:\\x")"},
      {"two\nlines", R"("two\nlines")"},
      {"tab\there", R"("tab\there")"},
      {std::string("nul\0del\x7f", 8), R"("nul\u0000del\u007F")"},
      {"'''\"\"\"\\", ""},
      {"unicode é 😀", "\"unicode é 😀\""},
  };
  for (const auto& c : cases) {
    Table t;
    // The same text serves as key and value, so key quoting is checked on the same inputs.
    t.insert(c.text, c.text);  // as a key too
    auto text = write(t);
    ASSERT_TRUE(text) << c.text;
    if (!c.written.empty()) {
      EXPECT_TRUE(text->ends_with(fmt::format(" = {}\n", c.written))) << *text;
    }
    auto back = parse(*text);
    ASSERT_TRUE(back) << *text << back.error();
    ASSERT_EQ(back->entries().size(), 1u);
    EXPECT_EQ(back->entries()[0].key, c.text);
    EXPECT_EQ(*back->entries()[0].value.as_string(), c.text);
  }

  Table keys;
  keys.insert("bare-key_1", Value::from_u64(1));
  keys.insert("with space", Value::from_u64(2));
  keys.insert("dotted.name", Value::from_u64(3));
  // Only letters, digits, `-` and `_` stay bare. A key containing a dot is quoted, so it reads
  // back as one key rather than nested tables.
  EXPECT_EQ(write(keys), "bare-key_1 = 1\n\"with space\" = 2\n\"dotted.name\" = 3\n");

  Table bad;
  // A string that is not valid UTF-8 makes `write` fail instead of producing text that cannot be
  // read back.
  bad.insert("a", std::string("\xff"));
  EXPECT_FALSE(write(bad));
}

// A whole float is written with ".0" so that it reads back as a float and not an integer, and
// infinity is written as `inf` with its sign.
TEST(TomlWrite, NumbersReadBackByValue) {
  Table t;
  t.insert("max", Value::from_u64(18446744073709551615ull));
  t.insert("min", Integer{true, 9223372036854775808ull});
  t.insert("f", 1.5);
  t.insert("whole", 3.0);
  t.insert("inf", -std::numeric_limits<double>::infinity());
  auto text = write(t);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "max = 18446744073709551615\nmin = -9223372036854775808\nf = 1.5\nwhole = 3.0\n"
            "inf = -inf\n");
  auto back = parse(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(write(*back), text);
}

TEST(TomlText, DescribesValuesLikeTheJsonReaders) {
  EXPECT_EQ(invalid_type_text(Value("x"), "a boolean"),
            "invalid type: string \"x\", expected a boolean");
  EXPECT_EQ(invalid_value_text(Value(Integer{true, 1}), "u64"),
            "invalid value: integer `-1`, expected u64");
  // A float is described with at least one decimal digit, e.g. 854.0.
  EXPECT_EQ(describe_value(Value(854.0)), "floating point `854.0`");
  EXPECT_EQ(describe_value(Value(Table())), "map");
  EXPECT_EQ(describe_value(Value(Array())), "sequence");
}

}  // namespace
}  // namespace brask::shared::toml

// Declared records read from TOML and written back: the keys, their rules and the texts are those
// of the JSON reader, read in key order.
namespace brask::shared {
namespace {
struct Window {
  std::string title;
  std::optional<std::int32_t> x;
  // The default 1 is what a record missing `scale` keeps, because the field is declared with
  // `field_or_default`.
  std::uint8_t scale = 1;
};
struct Fixed {
  std::string id;
};
}  // namespace

template <>
struct Record<Window> {
  static constexpr std::string_view name = "Window";
  // The tuple order sets the key order for writing and the positions for the array form.
  static auto fields(Window& w) {
    return std::tuple{field("title", w.title), field("x", w.x), field_or_default("scale", w.scale)};
  }
};
template <>
struct Record<Fixed> {
  static constexpr std::string_view name = "Fixed";
  // With `as_array` false, `Fixed` accepts only a table, and a sequence is a type error.
  static constexpr bool as_array = false;
  static auto fields(Fixed& f) { return std::tuple{field("id", f.id)}; }
};

namespace toml {
namespace {

// Parses the text and reads the value under key `v` as a `T`. Every caller's text defines `v`,
// because `find`'s result is dereferenced without a check.
template <class T>
std::expected<T, std::string> read_key(std::string_view text) {
  auto document = parse(text);
  if (!document) return std::unexpected(document.error());
  return Reader<T>::read(*document->find("v"));
}

TEST(TomlRecords, ReadDeclaredRecordsWithTheJsonReadersTexts) {
  // The unknown key `other` is ignored, and -2147483648 is the int32 minimum, so it fits.
  auto w = read_key<Window>("v = { title = \"a\", x = -2147483648, other = [1] }");
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->title, "a");
  EXPECT_EQ(w->x, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(w->scale, 1) << "a missing key keeps the default";
  // The array form fills fields by position (title, x, scale), and -0 reads as scale 0.
  auto listed = read_key<Window>("v = [\"b\", 3, -0]");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->x, 3);
  EXPECT_EQ(listed->scale, 0);

  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"v = { x = 1 }", "missing field `title`"},
      {"v = { title = 1 }", "invalid type: integer `1`, expected a string"},
      {"v = { title = \"a\", x = 2147483648 }",
       "invalid value: integer `2147483648`, expected i32"},
      {"v = { title = \"a\", x = -2147483649 }",
       "invalid value: integer `-2147483649`, expected i32"},
      {"v = { title = \"a\", scale = -1 }", "invalid value: integer `-1`, expected u8"},
      {"v = { title = \"a\", scale = 1e-7 }",
       "invalid type: floating point `0.0000001`, expected u8"},
      {"v = [\"a\"]", "invalid length 1, expected struct Window with 3 elements"},
      {"v = \"a\\nb\"", "invalid type: string \"a\\nb\", expected struct Window"},
  };
  for (const auto& c : cases) {
    auto r = read_key<Window>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // Written back in key order, an absent optional left out.
  EXPECT_EQ(write(to_table(Window{"a", -2147483648, 0})),
            "title = \"a\"\nx = -2147483648\nscale = 0\n");
  // An absent optional writes no key at all.
  EXPECT_EQ(write(to_table(Window{"b", std::nullopt, 7})), "title = \"b\"\nscale = 7\n");

  auto fixed = read_key<Fixed>("v = [\"a\"]");
  ASSERT_FALSE(fixed);
  EXPECT_EQ(fixed.error(), "invalid type: sequence, expected struct Fixed");
}

}  // namespace
}  // namespace toml
}  // namespace brask::shared
