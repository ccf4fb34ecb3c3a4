// The TOML 1.0 and 1.1 reader. Integers keep the unsigned 64-bit range on the positive side; dates
// and times are checked and carried as text.
#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "shared/calendar.hpp"
#include "shared/toml.hpp"
#include "shared/utf8.hpp"

namespace brask::shared::toml {
namespace {

// A parse error as a byte offset into the text; error_text turns the offset into line and column
// only when the message is built.
struct Failure {
  size_t pos;
  std::string message;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-';
}
// Control characters other than tab may not stand in strings or comments.
bool is_forbidden_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// Joins raw keys with dots for messages; keys are not quoted, so a key holding a dot reads like
// two.
std::string join_keys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out.push_back('.');
    out += k;
  }
  return out;
}

}  // namespace

// A recursive-descent reader over one text: p_ is the only cursor, every rule consumes from it and
// reports failures with a position, and header lines move current_, the table that following
// key/value lines fill. One parser reads one document through parse.
class Parser {
 public:
  Parser(std::string_view text, Edition edition) : s_(text), v1_1_(edition == Edition::V1_1) {}

  std::expected<Table, std::string> run() {
    // The mark is skipped by starting the cursor past it; the UTF-8 check still covers the whole
    // text up front, so the byte-level rules below never meet malformed sequences.
    if (s_.starts_with("\xEF\xBB\xBF")) p_ = 3;
    if (!is_valid_utf8(s_)) return std::unexpected(error_text({0, "invalid UTF-8"}));
    current_ = &root_;
    if (auto r = document(); !r) return std::unexpected(error_text(r.error()));
    // run works once: it moves the root out.
    return std::move(root_);
  }

 private:
  using Result = std::expected<void, Failure>;

  std::string error_text(const Failure& f) const {
    size_t line = 1, column = 1;
    // Line and column are counted in bytes from the start of the text, byte-order mark included; a
    // multi-byte character advances the column by its length, and a CR counts as a column.
    for (size_t i = 0; i < f.pos && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fmt::format("TOML parse error at line {}, column {}: {}", line, column, f.message);
  }

  std::unexpected<Failure> fail(std::string message) const {
    return fail_at(p_, std::move(message));
  }
  static std::unexpected<Failure> fail_at(size_t pos, std::string message) {
    return std::unexpected(Failure{pos, std::move(message)});
  }

  bool eof() const { return p_ >= s_.size(); }
  // Past the end peek yields '\0', so lookahead needs no bounds check; rules test eof() where the
  // end itself matters.
  char peek(size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }
  bool at(std::string_view what) const { return s_.substr(p_).starts_with(what); }

  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t')) ++p_;
  }

  // Consumes LF or CRLF; false when neither stands here.
  bool newline() {
    if (peek() == '\n') {
      ++p_;
      return true;
    }
    // A lone CR is no line end here; it is left for the caller to reject.
    if (peek() == '\r' && peek(1) == '\n') {
      p_ += 2;
      return true;
    }
    return false;
  }

  Result comment() {
    ++p_;  // '#'
    while (!eof() && peek() != '\n') {
      // The loop stops before the line end without consuming it, so the caller decides whether a
      // newline must follow; a lone CR is a forbidden control and fails.
      if (peek() == '\r' && peek(1) == '\n') break;
      if (is_forbidden_control(static_cast<unsigned char>(peek()))) {
        return fail("control character in comment");
      }
      ++p_;
    }
    return {};
  }

  // What may follow a statement: spaces, a comment, then a line end or the end of the text.
  Result end_of_line() {
    skip_ws();
    if (peek() == '#') {
      if (auto r = comment(); !r) return r;
    }
    // After a value, only the end of the text or a line end may follow; `a = 1 b = 2` fails here.
    if (eof() || newline()) return {};
    return fail("expected a newline after the value");
  }

  Result document() {
    while (true) {
      skip_ws();
      if (eof()) return {};
      char c = peek();
      if (c == '#') {
        if (auto r = comment(); !r) return r;
        if (!eof() && !newline()) return fail("invalid line end");
      } else if (newline()) {
        // Blank lines, with or without spaces on them, are skipped.
        continue;
      } else if (c == '[') {
        if (auto r = header(); !r) return r;
        if (auto r = end_of_line(); !r) return r;
      } else {
        // Key/value lines go into current_, which starts as the root and is moved by each header.
        if (auto r = key_value(*current_); !r) return r;
        if (auto r = end_of_line(); !r) return r;
      }
    }
  }

  // ---- keys

  std::expected<std::string, Failure> simple_key() {
    char c = peek();
    if (c == '"') {
      // A triple quote is refused here rather than read as an empty key followed by a stray quote.
      if (at("\"\"\"")) return fail("multi-line strings cannot be keys");
      return basic_string();
    }
    if (c == '\'') {
      if (at("'''")) return fail("multi-line strings cannot be keys");
      return literal_string();
    }
    size_t start = p_;
    while (!eof() && is_bare_key_char(peek())) ++p_;
    // No key character here means the line starts with neither a key nor a header, e.g. `= 1`.
    if (p_ == start) return fail("expected a key");
    return std::string(s_.substr(start, p_ - start));
  }

  std::expected<std::vector<std::string>, Failure> key_path() {
    std::vector<std::string> keys;
    while (true) {
      auto k = simple_key();
      if (!k) return std::unexpected(k.error());
      keys.push_back(std::move(*k));
      // Blanks around the dots are allowed: a . b is the path {a, b}.
      skip_ws();
      if (peek() != '.') return keys;
      ++p_;
      skip_ws();
    }
  }

  // ---- tables

  Result header() {
    size_t start = p_;
    // [[ must be written without a blank between the brackets to start an array-of-tables header.
    bool array = at("[[");
    p_ += array ? 2 : 1;
    skip_ws();
    auto keys = key_path();
    if (!keys) return std::unexpected(keys.error());
    // Depth is counted in keys, so [a.b.c] uses three of the kMaxDepth levels.
    if (keys->size() > kMaxDepth) return fail_at(start, "keys nested too deeply");
    if (array ? !at("]]") : peek() != ']') {
      return fail(array ? "expected `]]` to close the header" : "expected `]` to close the header");
    }
    p_ += array ? 2 : 1;
    // Remembered so dotted keys under this header are limited to the remaining depth.
    key_depth_ = keys->size();

    Table* cur = &root_;
    // All keys but the last are walked, creating missing ones as implicit tables that a later
    // header may still define: [a.b] before [a] leaves a implicit until [a] appears.
    for (size_t i = 0; i + 1 < keys->size(); ++i) {
      const std::string& k = (*keys)[i];
      Value* v = cur->find(k);
      if (!v) {
        Table t;
        t.origin_ = Table::Origin::Implicit;
        cur = cur->insert(k, Value(std::move(t))).as_table();
      } else if (Table* t = v->as_table()) {
        // Inline tables are closed: [t.x] after t = { y = 1 } fails.
        if (t->origin_ == Table::Origin::Inline) {
          return fail_at(start, fmt::format("cannot extend the inline table `{}`", k));
        }
        cur = t;
      } else if (Array* a = v->as_array(); a && v->table_array_) {
        // A key naming an array of tables refers to its latest element: after two [[fruit]] lines,
        // [fruit.info] goes into the second.
        cur = a->back().as_table();
      } else {
        return fail_at(start, fmt::format("key `{}` is not a table", k));
      }
    }
    const std::string& last = keys->back();
    Value* v = cur->find(last);
    if (!array) {
      if (!v) {
        current_ = cur->insert(last, Value(Table())).as_table();
        return {};
      }
      Table* t = v->as_table();
      // Only an implicit table may get its header later; a table already headed, made by dotted
      // keys or inline counts as a duplicate, as does any other value.
      if (t && t->origin_ == Table::Origin::Implicit) {
        t->origin_ = Table::Origin::Header;
        current_ = t;
        return {};
      }
      return fail_at(start, fmt::format("duplicate key `{}`", join_keys(*keys)));
    }
    if (!v) {
      Value arr{Array{}};
      // The flag lets a later [[same]] append; an array written as k = [ ... ] has no flag, so a
      // header naming it gives a duplicate key error.
      arr.table_array_ = true;
      v = &cur->insert(last, std::move(arr));
    } else if (!v->is_array() || !v->table_array_) {
      return fail_at(start, fmt::format("duplicate key `{}`", join_keys(*keys)));
    }
    Array* a = v->as_array();
    a->push_back(Value(Table()));
    // Each [[...]] line appends a fresh table and makes it the target of the following keys.
    current_ = a->back().as_table();
    return {};
  }

  Result key_value(Table& table) {
    size_t start = p_;
    auto keys = key_path();
    if (!keys) return std::unexpected(keys.error());
    // Like brackets, each key of a dotted key opens a table: the tree's depth stays bounded.
    if (key_depth_ + keys->size() > kMaxDepth) return fail_at(start, "keys nested too deeply");
    if (peek() != '=') return fail("expected `=` after the key");
    ++p_;
    skip_ws();
    // The depth is raised while the value is read so that inline tables inside it count these keys
    // as well.
    key_depth_ += keys->size();
    auto value = parse_value();
    key_depth_ -= keys->size();
    if (!value) return std::unexpected(value.error());

    Table* cur = &table;
    for (size_t i = 0; i + 1 < keys->size(); ++i) {
      const std::string& k = (*keys)[i];
      Value* v = cur->find(k);
      // Missing intermediate keys become Dotted tables, which later dotted keys in the same table
      // may extend: a.b = 1 then a.c = 2 both land in a.
      if (!v) {
        Table t;
        t.origin_ = Table::Origin::Dotted;
        cur = cur->insert(k, Value(std::move(t))).as_table();
      } else if (Table* t = v->as_table(); t && t->origin_ == Table::Origin::Dotted) {
        cur = t;
      } else {
        // A dotted key cannot reach into a headed, implicit or inline table, nor through a value
        // that is no table.
        return fail_at(start, fmt::format("duplicate key `{}`", k));
      }
    }
    // The final key must be new even in a Dotted table: a.b = 1 twice fails.
    if (cur->find(keys->back())) {
      return fail_at(start, fmt::format("duplicate key `{}`", keys->back()));
    }
    cur->insert(keys->back(), std::move(*value));
    return {};
  }

  // Marks a finished inline table and every table held directly as an entry value, recursively, as
  // Inline, so no header or dotted key can add to them later.
  static void seal(Table& t) {
    t.origin_ = Table::Origin::Inline;
    for (auto& e : t.entries_) {
      if (Table* sub = e.value.as_table()) seal(*sub);
    }
  }

  // ---- values

  std::expected<Value, Failure> parse_value() {
    char c = peek();
    if (c == '"') {
      auto s = at("\"\"\"") ? multiline_basic_string() : basic_string();
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    if (c == '\'') {
      auto s = at("'''") ? multiline_literal_string() : literal_string();
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    // trueish is read as true followed by a stray ish, which the caller then rejects.
    if (c == 't' || c == 'f') {
      std::string_view word = c == 't' ? "true" : "false";
      if (at(word)) {
        p_ += word.size();
        return Value(c == 't');
      }
      return fail("invalid value");
    }
    if (c == '[' || c == '{') {
      // A hand-edited file must not exhaust the stack with thousands of nested brackets.
      if (depth_ >= kMaxDepth) return fail("values nested too deeply");
      ++depth_;
      auto v = c == '[' ? array() : inline_table();
      --depth_;
      return v;
    }
    // i and n start inf and nan; a sign or digit may start a number, a date or a time.
    if (c == 'i' || c == 'n' || c == '+' || c == '-' || is_digit(c)) return number_or_datetime();
    // A separate message for a value missing altogether, as in `a =` at the end of a line.
    if (eof() || c == '\n' || c == '\r' || c == '#') return fail("expected a value");
    return fail("invalid value");
  }

  std::expected<Value, Failure> array() {
    ++p_;  // '['
    Array items;
    while (true) {
      // Line ends and comments may stand anywhere between elements, in both editions.
      if (auto r = skip_array_space(); !r) return std::unexpected(r.error());
      if (peek() == ']') {
        ++p_;
        return Value(std::move(items));
      }
      auto v = parse_value();
      if (!v) return std::unexpected(v.error());
      items.push_back(std::move(*v));
      if (auto r = skip_array_space(); !r) return std::unexpected(r.error());
      if (peek() == ',') {
        // After a comma the loop returns to the top, where ] ends the array, so a trailing comma
        // is accepted: [1, 2,] has two elements.
        ++p_;
      } else if (peek() == ']') {
        ++p_;
        return Value(std::move(items));
      } else {
        return fail("expected `,` or `]` in the array");
      }
    }
  }

  Result skip_array_space() {
    while (true) {
      skip_ws();
      if (peek() == '#') {
        if (auto r = comment(); !r) return r;
      }
      // Repeats until a pass consumes no line end, so any number of blank and comment-only lines
      // is skipped.
      if (!newline()) return {};
    }
  }

  std::expected<Value, Failure> inline_table() {
    ++p_;  // '{'
    Table t;
    if (auto r = skip_inline_table_space(); !r) return std::unexpected(r.error());
    if (peek() == '}') {
      ++p_;
      seal(t);
      return Value(std::move(t));
    }
    while (true) {
      if (auto r = skip_inline_table_space(); !r) return std::unexpected(r.error());
      // Keys go straight into t, so dotted keys like { a.b = 1 } build sub-tables inside it.
      if (auto r = key_value(t); !r) return std::unexpected(r.error());
      if (auto r = skip_inline_table_space(); !r) return std::unexpected(r.error());
      if (peek() == ',') {
        ++p_;
        if (auto r = skip_inline_table_space(); !r) return std::unexpected(r.error());
        // A trailing comma before } is allowed only in TOML 1.1; in 1.0 the loop goes on and
        // key_value finds no key.
        if (v1_1_ && peek() == '}') {
          ++p_;
          seal(t);
          return Value(std::move(t));
        }
        continue;
      }
      if (peek() == '}') {
        ++p_;
        seal(t);
        return Value(std::move(t));
      }
      return fail("expected `,` or `}` in the inline table");
    }
  }

  // Blanks inside an inline table; TOML 1.1 also lets line ends and comments stand there.
  Result skip_inline_table_space() {
    // In TOML 1.0 a line end inside braces is not skipped, so the next step fails on it.
    if (!v1_1_) {
      skip_ws();
      return {};
    }
    return skip_array_space();
  }

  // ---- strings

  std::expected<char32_t, Failure> escape() {
    size_t start = p_;
    ++p_;  // '\'
    char c = peek();
    // The character after the backslash is consumed even when invalid; errors point at the
    // backslash through start.
    ++p_;
    switch (c) {
      case 'b':
        return U'\b';
      case 't':
        return U'\t';
      case 'n':
        return U'\n';
      case 'f':
        return U'\f';
      case 'r':
        return U'\r';
      case '"':
        return U'"';
      case '\\':
        return U'\\';
      case 'e':
        if (!v1_1_) return fail_at(start, "invalid escape sequence");
        return U'\x1b';
      case 'x':
        if (!v1_1_) return fail_at(start, "invalid escape sequence");
        [[fallthrough]];
      case 'u':
      case 'U': {
        size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        char32_t cp = 0;
        for (size_t i = 0; i < n; ++i) {
          char h = peek();
          if (!is_hex(h)) return fail_at(start, "invalid unicode escape");
          // h | 0x20 lowers an ASCII letter, so 'F' (0x46) becomes 'f' (0x66) and adds 15.
          cp = cp * 16 + static_cast<char32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          ++p_;
        }
        // Surrogate halves and values past 0x10FFFF are no scalar values and cannot be encoded as
        // UTF-8.
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
          return fail_at(start, "invalid unicode scalar value in escape");
        }
        return cp;
      }
      default:
        return fail_at(start, "invalid escape sequence");
    }
  }

  // A single-line string; escapes only between double quotes.
  std::expected<std::string, Failure> single_line(char quote) {
    ++p_;
    std::string out;
    while (true) {
      if (eof()) return fail("unterminated string");
      char c = peek();
      if (c == quote) {
        ++p_;
        return out;
      }
      if (quote == '"' && c == '\\') {
        auto cp = escape();
        if (!cp) return std::unexpected(cp.error());
        append_utf8(out, *cp);
        continue;
      }
      // A raw line end inside a single-line string is an error; a CR is refused too, even when no
      // LF follows.
      if (c == '\n' || c == '\r') return fail("newline in a single-line string");
      if (is_forbidden_control(static_cast<unsigned char>(c))) {
        return fail("control character in string");
      }
      out.push_back(c);
      ++p_;
    }
  }
  std::expected<std::string, Failure> basic_string() { return single_line('"'); }
  std::expected<std::string, Failure> literal_string() { return single_line('\''); }

  // Multi-line strings: a line end right after the opening quotes is dropped, CRLF is read as
  // LF, and up to two quotes may stand right before the closing ones.
  std::expected<std::string, Failure> multiline(char quote) {
    p_ += 3;
    newline();
    std::string out;
    const std::string delimiter(3, quote);
    while (true) {
      if (eof()) return fail("unterminated multi-line string");
      // A run of three to five quotes ends the string, the ones beyond three belonging to the
      // content: a followed by five quotes gives the text a and two quotes.
      if (at(delimiter)) {
        size_t run = 0;
        while (peek(run) == quote) ++run;
        // Six or more cannot be split into at most two content quotes and the closing three.
        if (run > 5) return fail("too many quotes at the end of a multi-line string");
        out.append(run - 3, quote);
        p_ += run;
        return out;
      }
      char c = peek();
      if (newline()) {
        out.push_back('\n');
        continue;
      }
      if (quote == '"' && c == '\\') {
        // A backslash at the end of a line trims the line end and the blanks that follow.
        size_t q = p_ + 1;
        while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
        // Only when nothing but blanks stands between the backslash and a line end; a backslash
        // followed by blanks and then other text goes to escape and fails there.
        if (q < s_.size() &&
            (s_[q] == '\n' || (s_[q] == '\r' && q + 1 < s_.size() && s_[q + 1] == '\n'))) {
          p_ = q;
          // Consumes blanks and line ends in any mix; the first other character stays in place as
          // the next character of the string.
          while (!eof() && (peek() == ' ' || peek() == '\t' || newline())) {
            if (peek() == ' ' || peek() == '\t') ++p_;
          }
          continue;
        }
        auto cp = escape();
        if (!cp) return std::unexpected(cp.error());
        append_utf8(out, *cp);
        continue;
      }
      // A CR not followed by LF reaches here and is refused as a control character.
      if (is_forbidden_control(static_cast<unsigned char>(c))) {
        return fail("control character in string");
      }
      out.push_back(c);
      ++p_;
    }
  }
  std::expected<std::string, Failure> multiline_basic_string() { return multiline('"'); }
  std::expected<std::string, Failure> multiline_literal_string() { return multiline('\''); }

  // ---- numbers, dates and times

  bool digits_at(size_t pos, size_t n) const {
    if (pos + n > s_.size()) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!is_digit(s_[pos + i])) return false;
    }
    return true;
  }
  int number_at(size_t pos, size_t n) const {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (s_[pos + i] - '0');
    return v;
  }

  // HH:MM:SS with an optional fraction, at p_; TOML 1.1 lets the seconds out (HH:MM).
  Result time_part() {
    if (!digits_at(p_, 2) || peek(2) != ':' || !digits_at(p_ + 3, 2)) return fail("invalid time");
    // Seconds count only as a colon plus two digits: 07:32 is a 1.1 time, while 07:32: or 07:32:5
    // fails in both editions.
    bool seconds = peek(5) == ':' && digits_at(p_ + 6, 2);
    if (!seconds && (!v1_1_ || peek(5) == ':')) return fail("invalid time");
    // Seconds up to 60 are accepted, for a leap second.
    if (number_at(p_, 2) > 23 || number_at(p_ + 3, 2) > 59 ||
        (seconds && number_at(p_ + 6, 2) > 60)) {
      return fail("invalid time");
    }
    p_ += 5;
    if (!seconds) return {};
    p_ += 3;
    // A fraction needs at least one digit; any number may follow.
    if (peek() == '.') {
      ++p_;
      if (!is_digit(peek())) return fail("invalid time fraction");
      while (is_digit(peek())) ++p_;
    }
    return {};
  }

  std::expected<Value, Failure> datetime() {
    size_t start = p_;
    if (digits_at(p_, 2) && peek(2) == ':') {
      if (auto r = time_part(); !r) return std::unexpected(r.error());
      return Value(DateTime{DateTime::Kind::LocalTime, std::string(s_.substr(start, p_ - start))});
    }
    // number_or_datetime checked the four year digits and the first dash; here MM, the second dash
    // and DD are checked.
    if (peek(7) != '-' || !digits_at(p_ + 5, 2) || !digits_at(p_ + 8, 2))
      return fail("invalid date");
    int year = number_at(p_, 4), month = number_at(p_ + 5, 2), day = number_at(p_ + 8, 2);
    if (!valid_date(year, month, day)) return fail("invalid date");
    p_ += 10;
    bool has_time = false;
    // A space separates date and time only when HH: follows it, so a date followed by a comment
    // stays a plain date.
    if (peek() == 'T' || peek() == 't' ||
        (peek() == ' ' && digits_at(p_ + 1, 2) && peek(3) == ':')) {
      ++p_;
      if (auto r = time_part(); !r) return std::unexpected(r.error());
      has_time = true;
    }
    auto kind = has_time ? DateTime::Kind::LocalDateTime : DateTime::Kind::LocalDate;
    if (has_time) {
      if (peek() == 'Z' || peek() == 'z') {
        ++p_;
        kind = DateTime::Kind::OffsetDateTime;
      } else if (peek() == '+' || peek() == '-') {
        // An offset must read ±HH:MM with hours up to 23 and minutes up to 59;
        // 1979-05-27T07:32:00-07:00 passes.
        if (!digits_at(p_ + 1, 2) || peek(3) != ':' || !digits_at(p_ + 4, 2) ||
            number_at(p_ + 1, 2) > 23 || number_at(p_ + 4, 2) > 59) {
          return fail("invalid time offset");
        }
        p_ += 6;
        kind = DateTime::Kind::OffsetDateTime;
      }
    }
    // The value keeps the exact source text, e.g. 1979-05-27T07:32:00Z as an OffsetDateTime.
    return Value(DateTime{kind, std::string(s_.substr(start, p_ - start))});
  }

  // Digits of a base with single underscores between them; the underscores dropped.
  static std::optional<std::string> strip_underscores(std::string_view text, bool hex = false) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '_') {
        // An underscore needs a digit of the base on each side: 1_000 passes, while _1, 1_ and
        // 1__0 fail.
        bool between = i > 0 && i + 1 < text.size() && text[i - 1] != '_' &&
                       (hex ? is_hex(text[i + 1]) : is_digit(text[i + 1]));
        if (!between) return std::nullopt;
        continue;
      }
      if (!(hex ? is_hex(c) : is_digit(c))) return std::nullopt;
      out.push_back(c);
    }
    // An empty result fails, so a lone + or - is no number.
    if (out.empty()) return std::nullopt;
    return out;
  }

  std::expected<Value, Failure> number_or_datetime() {
    size_t start = p_;
    // YYYY- or HH: at the start marks a date or time; everything else is read as a number token.
    if ((digits_at(p_, 4) && peek(4) == '-') || (digits_at(p_, 2) && peek(2) == ':')) {
      return datetime();
    }
    while (!eof() && (is_bare_key_char(peek()) || peek() == '.' || peek() == '+')) ++p_;
    // The token runs over key characters, dots and plus signs, so 1e+5, 0xDEAD_beef and 1.5 are
    // taken whole before being checked.
    std::string_view token = s_.substr(start, p_ - start);
    auto invalid = [&] { return fail_at(start, fmt::format("invalid number `{}`", token)); };

    bool negative = false, signed_ = false;
    std::string_view body = token;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      signed_ = true;
      body.remove_prefix(1);
    }
    // Signs are allowed on inf and nan: -inf is negative infinity, and -nan a NaN with its sign
    // flipped.
    if (body == "inf" || body == "nan") {
      double v = body == "inf" ? std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::quiet_NaN();
      return Value(negative ? -v : v);
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      // Prefixed integers take no sign; +0x1 is invalid.
      if (signed_) return invalid();
      int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      auto digits = strip_underscores(body.substr(2), base == 16);
      if (!digits) return invalid();
      for (char c : *digits) {
        // Digits above the base fail: 0o8 and 0b2 are invalid.
        if ((base == 8 && c > '7') || (base == 2 && c > '1')) return invalid();
      }
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), n, base);
      // Values above 2^64 - 1 fail in every base; 0xFFFF_FFFF_FFFF_FFFF is the largest accepted.
      if (ec == std::errc::result_out_of_range) return fail_at(start, "integer out of range");
      if (ec != std::errc() || end != digits->data() + digits->size()) return invalid();
      return Value(Integer{false, n});
    }
    // A dot or exponent letter makes it a float; an e among hex digits was handled above.
    if (body.find_first_of(".eE") != std::string_view::npos) return float_value(token, body, start);

    auto digits = strip_underscores(body);
    // Leading zeros are refused: 0 and -0 pass, 007 fails.
    if (!digits || (digits->size() > 1 && (*digits)[0] == '0')) return invalid();
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), n);
    if (ec == std::errc::result_out_of_range) return fail_at(start, "integer out of range");
    if (ec != std::errc()) return invalid();
    // A negative value may reach 2^63, the magnitude of the smallest signed 64-bit integer;
    // positives keep the full unsigned range up to 18446744073709551615.
    if (negative && n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      return fail_at(start, "integer out of range");
    }
    // -0 is stored as non-negative, so it compares equal to 0.
    return Value(Integer{negative && n != 0, n});
  }

  std::expected<Value, Failure> float_value(std::string_view token, std::string_view body,
                                            size_t start) {
    auto invalid = [&] { return fail_at(start, fmt::format("invalid number `{}`", token)); };
    size_t exp_at = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, exp_at);
    std::string_view exponent =
        exp_at == std::string_view::npos ? std::string_view() : body.substr(exp_at + 1);
    size_t dot = mantissa.find('.');
    std::string_view int_part = mantissa.substr(0, dot);
    auto int_digits = strip_underscores(int_part);
    // The integer part must be present and free of leading zeros, so .5 and 01.5 fail.
    if (!int_digits || (int_digits->size() > 1 && (*int_digits)[0] == '0')) return invalid();
    // The text is rebuilt without underscores or a plus sign, neither of which from_chars accepts:
    // +1_000.5e+2 becomes 1000.5e2.
    std::string text = (token[0] == '-' ? "-" : "") + *int_digits;
    if (dot != std::string_view::npos) {
      auto frac = strip_underscores(mantissa.substr(dot + 1));
      // The fraction needs digits too: 1. and 1.e5 fail.
      if (!frac) return invalid();
      text += "." + *frac;
    }
    if (exp_at != std::string_view::npos) {
      std::string sign;
      if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        sign = exponent[0] == '-' ? "-" : "";
        exponent.remove_prefix(1);
      }
      auto exp_digits = strip_underscores(exponent);
      // An exponent needs digits after its optional sign: 1e and 1e+ fail.
      if (!exp_digits) return invalid();
      text += "e" + sign + *exp_digits;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A decimal too large for a double, such as 1e400, is reported as out of range.
    if (ec == std::errc::result_out_of_range) return fail_at(start, "float out of range");
    if (ec != std::errc() || end != text.data() + text.size()) return invalid();
    return Value(v);
  }

  std::string_view s_;
  bool v1_1_ = false;
  // Shared limit for nested arrays and inline tables (depth_) and for the keys on a path
  // (key_depth_).
  static constexpr size_t kMaxDepth = 128;
  size_t p_ = 0;
  // Arrays and inline tables currently open while a value is read.
  size_t depth_ = 0;
  size_t key_depth_ = 0;  // keys from the root to the table whose keys are being read
  Table root_;
  // Points into root_'s tree; until the next header, inserts go only into this table and tables
  // below it, none into the vectors that hold it.
  Table* current_ = nullptr;
};

std::expected<Table, std::string> parse(std::string_view text, Edition edition) {
  // A fresh parser per call, so no state carries between documents.
  return Parser(text, edition).run();
}

}  // namespace brask::shared::toml
