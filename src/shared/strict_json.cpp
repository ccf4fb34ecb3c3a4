/*
 * Parses JSON text into a tree of JsonNode values that remember where each value starts and ends,
 * and reads records from such trees. JsonParser walks the text once, byte by byte, and stops at
 * the first fault. It stores the error either in a Broken node or in the container where reading
 * stopped, and it marks every container around the fault incomplete, so the tree still holds
 * everything read before it. A JsonNode keeps scalars inline and puts strings, children and errors
 * in a separately allocated Parts, which moves hand over and copies duplicate. to_value,
 * syntax_error and the read_record helpers walk the tree afterwards; they read the well-formed
 * values first and report a syntax fault only when nothing before it failed.
 */
#include "shared/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "shared/utf8.hpp"

namespace brask::shared {

// What does not fit the node's inline slot: the text of a string, the items of an array, the
// members of an object, the error of a broken node or container, and the end position of a
// container. A scalar keeps its end column inline, since it ends on the line where it starts.
struct JsonNode::Parts {
  std::string string;
  std::vector<JsonNode> items;
  std::vector<Member> members;
  std::optional<JsonError> error;
  Place end;  // Array and Object
};

// Fails the build whenever JsonNode's size moves from 24 bytes; data that does not fit inline goes
// in Parts.
static_assert(sizeof(JsonNode) == 24);

JsonNode::JsonNode() = default;

// Takes the other node's slot as it stands; take then clears the other's pointer, so only one node
// ever deletes a Parts.
JsonNode::JsonNode(JsonNode&& other) noexcept { take(other); }

// Frees this node's own Parts before taking the other's; the self-check keeps a node from freeing
// what it is about to take.
JsonNode& JsonNode::operator=(JsonNode&& other) noexcept {
  if (this != &other) {
    release();
    take(other);
  }
  return *this;
}

// For kinds where has_parts holds, the slot is the Parts pointer. Clearing it in `other` leaves a
// single owner, and the moved-from node then answers with the empty defaults of the accessors.
void JsonNode::take(JsonNode& other) noexcept {
  slot_ = other.slot_;
  start_ = other.start_;
  end_column_ = other.end_column_;
  kind_ = other.kind_;
  complete_ = other.complete_;
  if (has_parts(kind_)) other.slot_.parts = nullptr;
}

JsonNode::~JsonNode() { release(); }

void JsonNode::release() {
  if (has_parts(kind_)) {
    delete slot_.parts;
    slot_.parts = nullptr;
  }
}

// The slot is first copied bit for bit. When the other node has a Parts, the pointer is then
// replaced by a deep copy, so the two nodes never share or double-delete one.
JsonNode::JsonNode(const JsonNode& other)
    : slot_(other.slot_),
      start_(other.start_),
      end_column_(other.end_column_),
      kind_(other.kind_),
      complete_(other.complete_) {
  if (const Parts* parts = other.parts_or_null()) slot_.parts = new Parts(*parts);
}

JsonNode& JsonNode::operator=(const JsonNode& other) {
  // Builds the copy first and then move-assigns it, so a copy that throws leaves this node
  // unchanged.
  if (this != &other) *this = JsonNode(other);
  return *this;
}

// Allocates on first use. Every caller in this file sets kind_ before calling, since release
// deletes the pointer only for kinds that own Parts.
JsonNode::Parts& JsonNode::parts() {
  if (!slot_.parts) slot_.parts = new Parts();
  return *slot_.parts;
}

// A container may span lines, so its whole end position goes in Parts. A scalar stays on its start
// line (string text holds no raw line feed), so only its column is kept, narrowed to Place's
// width.
void JsonNode::set_end(JsonPosition end) {
  if (kind_ == Kind::Array || kind_ == Kind::Object) {
    parts().end = end;
  } else {
    end_column_ = Place::narrow(end.column);
  }
}

// A container that never allocated Parts has no end recorded and answers with a default position.
JsonPosition JsonNode::end() const {
  if (kind_ == Kind::Array || kind_ == Kind::Object) {
    const Parts* parts = parts_or_null();
    return parts ? parts->end.position() : JsonPosition{};
  }
  return {start_.line, end_column_};
}

// The static empty values let every accessor return a reference whatever the node's kind.
const std::string& JsonNode::string() const {
  static const std::string kNone;
  const Parts* parts = parts_or_null();
  return parts ? parts->string : kNone;
}

const std::vector<JsonNode>& JsonNode::items() const {
  static const std::vector<JsonNode> kNone;
  const Parts* parts = parts_or_null();
  return parts ? parts->items : kNone;
}

const std::vector<JsonNode::Member>& JsonNode::members() const {
  static const std::vector<Member> kNone;
  const Parts* parts = parts_or_null();
  return parts ? parts->members : kNone;
}

const std::optional<JsonError>& JsonNode::error_of() const {
  static const std::optional<JsonError> kNone;
  const Parts* parts = parts_or_null();
  return parts ? parts->error : kNone;
}

std::string JsonError::text() const {
  if (position.line == 0) return message;
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

// Reads a text into nodes, byte by byte, keeping the position the reader's texts give: the line
// and the number of bytes read on it. Faults are worded and placed as the reader does: a fault
// in a byte already read is placed after it, a fault in the byte looked at is placed on it.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  // Reads one value. Only when that value succeeded does it look past it, and anything but
  // whitespace there becomes a separate trailing fault, leaving the root intact.
  JsonDocument parse() {
    JsonDocument document;
    document.root_ = value();
    if (!failed_) {
      skip_whitespace();
      if (i_ < s_.size()) document.trailing_ = error_here("trailing characters");
    }
    return document;
  }

 private:
  // depth_left_ starts at 128 and is decremented before each container. The 128th nested opening
  // bracket takes it to 0 and fails, so at most 127 levels are read.
  static constexpr int kDepthLimit = 128;

  // Bytes are widened as unsigned, so a byte of 0x80 or above is never mistaken for the end marker
  // -1.
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

  // Needs i_ inside the text. After a line feed the line count rises and columns count again from
  // the following byte.
  void eat() {
    if (s_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }

  bool eat_if(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    eat();
    return true;
  }

  // Position after everything read so far.
  JsonPosition position() const { return {line_, i_ - line_start_}; }

  // Position on the byte looked at but not read.
  JsonPosition peek_position() const {
    // At the end of the text this is the same as position(). A line feed looked at is placed at
    // column 0 of the next line. Otherwise the column is the byte's 1-based place on its line: in
    // "[1,x", looking at x (index 3) gives column 4.
    if (i_ >= s_.size()) return position();
    if (s_[i_] == '\n') return {line_ + 1, 0};
    return {line_, i_ + 1 - line_start_};
  }

  JsonError error_after(std::string message) const { return {std::move(message), position()}; }
  JsonError error_here(std::string message) const { return {std::move(message), peek_position()}; }

  // Setting failed_ is what makes every array and object loop stop after this node.
  JsonNode broken(JsonError error) {
    failed_ = true;
    JsonNode node;
    node.kind_ = JsonNode::Kind::Broken;
    node.complete_ = false;
    node.parts().error = std::move(error);
    return node;
  }

  // Only the four JSON whitespace bytes are skipped; any other byte, such as a form feed, stays
  // and is reported by the caller.
  void skip_whitespace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      eat();
    }
  }

  // The start is taken after leading whitespace, so it is the position just before the value's
  // first byte.
  JsonNode value() {
    skip_whitespace();
    JsonPosition start = position();
    JsonNode node;
    int c = peek();
    switch (c) {
      case -1:
        return broken(error_here("EOF while parsing a value"));
      case 'n':
        eat();
        // For "nulx", n is eaten, u and l match, and x fails with "expected ident" placed after
        // the x.
        if (auto e = ident("ull")) return broken(std::move(*e));
        node.kind_ = JsonNode::Kind::Null;
        break;
      case 't':
      case 'f':
        eat();
        if (auto e = ident(c == 't' ? "rue" : "alse")) return broken(std::move(*e));
        node.kind_ = JsonNode::Kind::Boolean;
        node.slot_.boolean = c == 't';
        break;
      case '"': {
        eat();
        auto text = string();
        if (!text) return broken(std::move(text.error()));
        node.kind_ = JsonNode::Kind::String;
        node.parts().string = std::move(*text);
        break;
      }
      case '[':
      case '{': {
        // The decrement comes before the bracket is eaten, so the limit fault is placed on the
        // bracket itself.
        if (--depth_left_ == 0) return broken(error_here("recursion limit exceeded"));
        eat();
        node.start_ = start;
        if (c == '[') {
          array(node);
        } else {
          object(node);
        }
        // Restores the level on return, so siblings of a closed container start from the same
        // depth.
        ++depth_left_;
        node.set_end(position());
        return node;
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (auto e = number(node)) return broken(std::move(*e));
          break;
        }
        return broken(error_here("expected value"));
    }
    node.start_ = start;
    node.set_end(position());
    return node;
  }

  // Each byte is eaten before it is compared, so a mismatch is placed after the wrong byte.
  std::optional<JsonError> ident(std::string_view rest) {
    for (char expected : rest) {
      if (i_ >= s_.size()) return error_after("EOF while parsing a value");
      char got = s_[i_];
      eat();
      if (got != expected) return error_after("expected ident");
    }
    return std::nullopt;
  }

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  // A number without fraction or exponent stays exact in 64 bits. It becomes a float only when its
  // digits overflow, as with 18446744073709551616 (2^64); 18446744073709551615 still fits.
  std::optional<JsonError> number(JsonNode& node) {
    size_t begin = i_;
    bool negative = peek() == '-';
    if (negative) eat();
    if (i_ >= s_.size()) return error_after("EOF while parsing a value");
    int first = peek();
    eat();
    std::uint64_t significand = 0;
    bool overflow = false;
    // A leading zero may not be followed by a digit: "01" fails with the fault placed on the 1.
    if (first == '0') {
      if (is_digit(peek())) return error_here("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (is_digit(peek())) {
        auto digit = static_cast<std::uint64_t>(peek() - '0');
        // significand * 10 + digit fits in 64 bits exactly when significand is at most (max -
        // digit) / 10. Once overflow is set the digits are still eaten but no longer added.
        if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          overflow = true;
        }
        if (!overflow) significand = significand * 10 + digit;
        eat();
      }
    } else {
      // A minus sign followed by anything but a digit, as in "-a", fails after that byte.
      return error_after("invalid number");
    }
    bool is_float = overflow;
    if (peek() == '.') {
      is_float = true;
      eat();
      if (!is_digit(peek())) {
        return error_here(i_ < s_.size() ? "invalid number" : "EOF while parsing a value");
      }
      while (is_digit(peek())) eat();
    }
    if (peek() == 'e' || peek() == 'E') {
      is_float = true;
      eat();
      if (peek() == '+' || peek() == '-') eat();
      if (i_ >= s_.size()) return error_after("EOF while parsing a value");
      int digit = peek();
      eat();
      if (!is_digit(digit)) return error_after("invalid number");
      while (is_digit(peek())) eat();
    }
    // A plain non-negative integer is Unsigned. A negative one is Signed only when it fits:
    // -9223372036854775808 (significand exactly 2^63) is Signed, while -9223372036854775809 and -0
    // become Float.
    if (!is_float) {
      if (!negative) {
        node.kind_ = JsonNode::Kind::Unsigned;
        node.slot_.unsigned_value = significand;
      } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
        // "-0" and integers below the signed range read as floating point.
        node.kind_ = JsonNode::Kind::Float;
        node.slot_.float_value = -static_cast<double>(significand);
      } else {
        node.kind_ = JsonNode::Kind::Signed;
        // 0 - significand wraps in unsigned arithmetic, and the conversion back to int64 yields
        // the negative value; for 2^63 that is INT64_MIN.
        node.slot_.signed_value = static_cast<std::int64_t>(0 - significand);
      }
      return std::nullopt;
    }
    double value = 0;
    // The whole lexeme is parsed again, minus sign included, so a float never rests on the partly
    // read significand.
    auto [ptr, ec] = std::from_chars(s_.data() + begin, s_.data() + i_, value);
    // from_chars reports both underflow and overflow as out of range; below_one tells them apart,
    // so "1e-400" reads as 0.0 (or -0.0) while "1e400" fails.
    if (ec == std::errc::result_out_of_range) {
      if (below_one(s_.substr(begin, i_ - begin))) {
        value = negative ? -0.0 : 0.0;
      } else {
        return error_after("number out of range");
      }
    } else if (ec != std::errc() || std::isinf(value)) {
      return error_after("number out of range");
    }
    node.kind_ = JsonNode::Kind::Float;
    node.slot_.float_value = value;
    return std::nullopt;
  }

  // Whether a number too small or too large for a double is below 1 in magnitude: such numbers
  // read as zero, the others are out of range.
  static bool below_one(std::string_view number) {
    // Worked example: "0.00012e-400" has no significant digit before the point and 3 zeros after
    // it, so magnitude is -(3 + 1) = -4; with exponent -400 the sum is -404 < 0, which reads as
    // zero. "123e400" gives 2 + 400, which is out of range.
    size_t k = 0;
    if (k < number.size() && number[k] == '-') ++k;
    long magnitude = 0;  // the power of ten of the first significant digit, before the exponent
    bool found = false;
    long digits_before_point = 0;
    long zeros_after_point = 0;
    bool after_point = false;
    for (; k < number.size() && number[k] != 'e' && number[k] != 'E'; ++k) {
      char c = number[k];
      if (c == '.') {
        after_point = true;
      } else if (!found && c == '0') {
        if (after_point) ++zeros_after_point;
      } else if (!found) {
        found = true;
        if (!after_point) digits_before_point = 1;
      } else if (!after_point) {
        ++digits_before_point;
      }
    }
    // All digits zero: the value is zero, which is below one.
    if (!found) return true;
    magnitude = digits_before_point > 0 ? digits_before_point - 1 : -(zeros_after_point + 1);
    long exponent = 0;
    if (k < number.size()) {
      ++k;
      bool negative = k < number.size() && number[k] == '-';
      if (k < number.size() && (number[k] == '-' || number[k] == '+')) ++k;
      for (; k < number.size(); ++k) {
        // The exponent is held at 2^40 after each digit, so an exponent with many digits cannot
        // overflow.
        exponent = std::min(exponent * 10 + (number[k] - '0'), 1L << 40);
      }
      if (negative) exponent = -exponent;
    }
    return magnitude + exponent < 0;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::expected<std::uint32_t, JsonError> hex_escape() {
    if (i_ + 4 > s_.size()) {
      while (i_ < s_.size()) eat();
      return std::unexpected(error_after("EOF while parsing a string"));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      int v = hex_value(s_[i_]);
      eat();
      if (v < 0) return std::unexpected(error_after("invalid escape"));
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return n;
  }

  std::optional<JsonError> escape(std::string& out) {
    if (i_ >= s_.size()) return error_after("EOF while parsing a string");
    char c = s_[i_];
    eat();
    // The one-letter escapes and what they stand for.
    static constexpr std::string_view kEscaped = "\"\\/bfnrt";
    static constexpr std::string_view kMeaning = "\"\\/\b\f\n\r\t";
    // The two strings are parallel: n sits at index 5 in kEscaped, and index 5 of kMeaning is a
    // line feed.
    if (size_t k = kEscaped.find(c); k != std::string_view::npos) {
      out.push_back(kMeaning[k]);
      return std::nullopt;
    }
    if (c != 'u') return error_after("invalid escape");
    auto n = hex_escape();
    if (!n) return n.error();
    std::uint32_t cp = *n;
    // A low surrogate (DC00 to DFFF) with no high surrogate before it fails.
    if (cp >= 0xdc00 && cp <= 0xdfff) return error_after("lone leading surrogate in hex escape");
    if (cp >= 0xd800 && cp <= 0xdbff) {
      for (char expected : {'\\', 'u'}) {
        if (i_ >= s_.size()) return error_after("EOF while parsing a string");
        char got = s_[i_];
        eat();
        if (got != expected) return error_after("unexpected end of hex escape");
      }
      auto low = hex_escape();
      if (!low) return low.error();
      if (*low < 0xdc00 || *low > 0xdfff) {
        return error_after("lone leading surrogate in hex escape");
      }
      cp = (((cp - 0xd800) << 10) | (*low - 0xdc00)) + 0x10000;
    }
    append_utf8(out, cp);
    return std::nullopt;
  }

  // After the opening quote.
  std::expected<std::string, JsonError> string() {
    std::string out;
    while (true) {
      size_t run = i_;
      // Plain bytes hold no line feed (that is a control character), so the line stays.
      while (i_ < s_.size()) {
        auto c = static_cast<unsigned char>(s_[i_]);
        // Bytes below 0x20 end the run, so a raw tab or line feed inside a string fails with the
        // control-character fault.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      out.append(s_.substr(run, i_ - run));
      if (i_ >= s_.size()) return std::unexpected(error_after("EOF while parsing a string"));
      char c = s_[i_];
      eat();
      if (c == '"') {
        // The decoded text, raw bytes and escapes together, is checked once at the closing quote,
        // and a fault is placed after that quote.
        if (!is_valid_utf8(out)) return std::unexpected(error_after("invalid unicode code point"));
        return out;
      }
      if (c == '\\') {
        if (auto e = escape(out)) return std::unexpected(std::move(*e));
        continue;
      }
      return std::unexpected(
          error_after("control character (\\u0000-\\u001F) found while parsing a string"));
    }
  }

  // After the opening bracket; the node keeps what was read before a fault.
  void array(JsonNode& node) {
    // An empty array returns complete. Otherwise each item is pushed even when it is broken, so
    // the fault stays in the last item, where syntax_error looks for it.
    node.kind_ = JsonNode::Kind::Array;
    skip_whitespace();
    if (eat_if(']')) return;
    if (peek() == -1) return fail(node, error_here("EOF while parsing a list"));
    while (true) {
      node.parts().items.push_back(value());
      if (failed_) {
        node.complete_ = false;
        return;
      }
      skip_whitespace();
      if (eat_if(']')) return;
      int c = peek();
      if (c == ',') {
        eat();
        skip_whitespace();
        // "[1,]" fails with "trailing comma" placed on the closing bracket.
        if (peek() == ']') return fail(node, error_here("trailing comma"));
        continue;
      }
      return fail(node, error_here(c == -1 ? "EOF while parsing a list" : "expected `,` or `]`"));
    }
  }

  // The same shape as array(). The first pass cannot meet '}', which was already eaten, so a '}'
  // here always follows a comma; an end of text after a comma is "EOF while parsing a value".
  void object(JsonNode& node) {
    node.kind_ = JsonNode::Kind::Object;
    skip_whitespace();
    if (eat_if('}')) return;
    if (peek() == -1) return fail(node, error_here("EOF while parsing an object"));
    while (true) {
      int c = peek();
      if (c == '}') return fail(node, error_here("trailing comma"));
      if (c == -1) return fail(node, error_here("EOF while parsing a value"));
      if (c != '"') return fail(node, error_here("key must be a string"));
      eat();
      auto key = string();
      if (!key) return fail(node, std::move(key.error()));
      skip_whitespace();
      JsonNode::Member member;
      member.key = std::move(*key);
      // The position after the key and the whitespace that follows it; read_record_object places a
      // duplicate-key fault there.
      member.after_key = position();
      if (peek() == ':') {
        eat();
        member.value = value();
      } else {
        // The member exists once its key is read: a repeated key is reported before this.
        member.value =
            broken(error_here(peek() == -1 ? "EOF while parsing an object" : "expected `:`"));
      }
      // The member is kept even when its value is broken, so the fault sits in the last member.
      node.parts().members.push_back(std::move(member));
      if (failed_) {
        node.complete_ = false;
        return;
      }
      skip_whitespace();
      if (eat_if('}')) return;
      c = peek();
      if (c != ',') {
        return fail(node,
                    error_here(c == -1 ? "EOF while parsing an object" : "expected `,` or `}`"));
      }
      eat();
      skip_whitespace();
    }
  }

  // Unlike broken(), the fault belongs to the container itself, which keeps the children it has
  // already read.
  void fail(JsonNode& node, JsonError error) {
    failed_ = true;
    node.complete_ = false;
    node.parts().error = std::move(error);
  }

  // The text is viewed, not copied; node strings and keys are copied out, so the text need outlive
  // only the parse.
  std::string_view s_;
  size_t i_ = 0;
  // line_ counts from 1; line_start_ is the index of the current line's first byte, so a column is
  // the number of bytes read on the line.
  size_t line_ = 1;
  size_t line_start_ = 0;
  int depth_left_ = kDepthLimit;
  bool failed_ = false;
};

JsonDocument JsonDocument::parse(std::string_view text) { return JsonParser(text).parse(); }

// Converts an in-memory JSON value into a node tree. Nodes built here keep default positions,
// which read_record_array recognises by a start line of 0.
template <class J>
JsonNode JsonNode::from_generic(const J& value) {
  JsonNode node;
  switch (value.type()) {
    case J::value_t::null:
    case J::value_t::discarded:
      node.kind_ = Kind::Null;
      break;
    case J::value_t::boolean:
      node.kind_ = Kind::Boolean;
      node.slot_.boolean = value.template get<bool>();
      break;
    case J::value_t::number_integer: {
      auto n = value.template get<std::int64_t>();
      // Only negative integers become Signed, the same split the parser makes, so readers see one
      // kind for a given number.
      if (n < 0) {
        node.kind_ = Kind::Signed;
        node.slot_.signed_value = n;
      } else {
        node.kind_ = Kind::Unsigned;
        node.slot_.unsigned_value = static_cast<std::uint64_t>(n);
      }
      break;
    }
    case J::value_t::number_unsigned:
      node.kind_ = Kind::Unsigned;
      node.slot_.unsigned_value = value.template get<std::uint64_t>();
      break;
    case J::value_t::number_float:
      node.kind_ = Kind::Float;
      node.slot_.float_value = value.template get<double>();
      break;
    case J::value_t::string:
      node.kind_ = Kind::String;
      node.parts().string = value.template get<std::string>();
      break;
    case J::value_t::array:
      node.kind_ = Kind::Array;
      for (const auto& item : value) node.parts().items.push_back(from_generic(item));
      break;
    case J::value_t::object:
      node.kind_ = Kind::Object;
      // Members keep the source value's iteration order; after_key stays default, since there is
      // no text to point into.
      for (auto it = value.begin(); it != value.end(); ++it) {
        node.parts().members.push_back(Member{it.key(), {}, from_generic(it.value())});
      }
      break;
    // A binary value reads as an array of its byte values, each Unsigned.
    case J::value_t::binary:
      node.kind_ = Kind::Array;
      for (auto byte : value.get_binary()) {
        JsonNode item;
        item.kind_ = Kind::Unsigned;
        item.slot_.unsigned_value = byte;
        node.parts().items.push_back(std::move(item));
      }
      break;
  }
  return node;
}

JsonNode JsonNode::from_value(const SortedJson& value) { return from_generic(value); }
JsonNode JsonNode::from_value(const Json& value) { return from_generic(value); }

// Returns null for a complete node. A fault ends the read, so it lies at the end of a chain of
// last children, and the walk follows that chain down to the error.
const JsonError* JsonNode::syntax_error() const {
  const JsonNode* node = this;
  // A fault ends the text: it sits in the last element of every container around it.
  while (!node->complete_) {
    if (const auto& error = node->error_of()) return &*error;
    if (node->kind_ == Kind::Array && !node->items().empty()) {
      node = &node->items().back();
    } else if (node->kind_ == Kind::Object && !node->members().empty()) {
      node = &node->members().back().value;
    } else {
      break;
    }
  }
  return nullptr;
}

// Children are converted before the container's own fault is checked, so an error inside the last
// child is returned before one on the container, such as a trailing comma. A repeated object key
// keeps its last value.
std::expected<SortedJson, JsonError> JsonNode::to_value() const {
  switch (kind_) {
    case Kind::Null:
      return SortedJson();
    case Kind::Boolean:
      return SortedJson(slot_.boolean);
    case Kind::Signed:
      return SortedJson(slot_.signed_value);
    case Kind::Unsigned:
      return SortedJson(slot_.unsigned_value);
    case Kind::Float:
      return SortedJson(slot_.float_value);
    case Kind::String:
      return SortedJson(string());
    case Kind::Array: {
      SortedJson out = SortedJson::array();
      for (const auto& item : items()) {
        auto value = item.to_value();
        if (!value) return value;
        out.push_back(std::move(*value));
      }
      if (const JsonError* broken = syntax_error()) return std::unexpected(*broken);
      return out;
    }
    case Kind::Object: {
      SortedJson out = SortedJson::object();
      for (const auto& member : members()) {
        auto value = member.value.to_value();
        if (!value) return value;
        out[member.key] = std::move(*value);
      }
      if (const JsonError* broken = syntax_error()) return std::unexpected(*broken);
      return out;
    }
    case Kind::Broken:
      break;
  }
  return std::unexpected(*error_of());
}

// A container is described by an empty one of its kind, so its contents are never converted; a
// broken node is described as null. Every other kind is a scalar, whose to_value cannot fail.
std::string JsonNode::describe() const {
  switch (kind_) {
    case Kind::Array:
      return describe_json_value(SortedJson::array());
    case Kind::Object:
      return describe_json_value(SortedJson::object());
    case Kind::Broken:
      return describe_json_value(SortedJson());
    default:
      return describe_json_value(*to_value());
  }
}

// For example, a string expected at [1,2] is placed at the array's start, while a string expected
// at 12 is placed after the 2.
JsonPosition JsonNode::type_error_position() const {
  // The reader notices a wrong container at its opening bracket, a wrong scalar once read.
  if (kind_ == Kind::Array || kind_ == Kind::Object) return start_.position();
  return end();
}

JsonError JsonNode::invalid_type(std::string_view expected) const {
  // A broken node answers with its syntax fault, so a fault in the text outranks any type
  // complaint about it.
  if (kind_ == Kind::Broken) return *error_of();
  return {invalid_type_message(describe(), expected), type_error_position()};
}

JsonError JsonNode::invalid_value(std::string_view expected) const {
  if (kind_ == Kind::Broken) return *error_of();
  return {invalid_value_message(describe(), expected), type_error_position()};
}

JsonError JsonNode::error(std::string message) const {
  if (kind_ == Kind::Broken) return *error_of();
  return {std::move(message), end()};
}

namespace {

// Members are matched to fields by exact key, in a linear search. The checks run in this order: a
// skipped member's syntax, then a repeated key, then the field's own read. After the members come
// the object's own syntax fault, and then any required field not seen. For {"id":1,"id":2} the
// second id fails with "duplicate field `id`".
std::expected<void, JsonError> read_record_object(const JsonNode& node,
                                                  std::span<const JsonField> fields) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : node.members()) {
    size_t index = 0;
    const JsonField* field = nullptr;
    for (const auto& candidate : fields) {
      if (candidate.key == member.key) {
        field = &candidate;
        break;
      }
      ++index;
    }
    if (field == nullptr) {
      // An unknown member is skipped whole, but it must still be well-formed JSON.
      if (const JsonError* broken = member.value.syntax_error()) {
        return std::unexpected(*broken);
      }
      continue;
    }
    if (seen[index]) {
      return std::unexpected(
          JsonError{fmt::format("duplicate field `{}`", member.key), member.after_key});
    }
    if (auto e = field->read(member.value)) return std::unexpected(std::move(*e));
    seen[index] = true;
  }
  // Checked before missing fields, so a text cut short reports the cut rather than a missing
  // field.
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  size_t index = 0;
  for (const auto& field : fields) {
    if (field.required && !seen[index]) {
      return std::unexpected(JsonError{fmt::format("missing field `{}`", field.key), node.end()});
    }
    ++index;
  }
  return {};
}

// Reads items by position into fields in key order. With 2 items and 3 fields it fails with
// "invalid length 2, expected struct <name> with 3 elements" at the array's end, unless the array
// has its own syntax fault to report first.
std::expected<void, JsonError> read_record_array(const JsonNode& node, std::string_view name,
                                                 std::span<const JsonField> fields) {
  const auto& items = node.items();
  size_t index = 0;
  for (const auto& field : fields) {
    if (index >= items.size()) {
      if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
      return std::unexpected(
          JsonError{fmt::format("invalid length {}, expected struct {} with {} element{}", index,
                                name, fields.size(), fields.size() == 1 ? "" : "s"),
                    node.end()});
    }
    if (auto e = field.read(items[index])) return std::unexpected(std::move(*e));
    ++index;
  }
  if (items.size() > fields.size()) {
    const JsonNode& extra = items[fields.size()];
    // Trees built from values have no positions, so the surplus is worded as a length without a
    // place.
    if (extra.start().line == 0) {
      return std::unexpected(JsonError{
          fmt::format("invalid length {}, expected fewer elements in array", items.size()), {}});
    }
    // The item's start plus one lands on its first byte: in "[1,2,3]" read as 2 fields, the 3
    // starts after 5 bytes and is reported at column 6.
    return std::unexpected(
        JsonError{"trailing characters", {extra.start().line, extra.start().column + 1}});
  }
  if (const JsonError* broken = node.syntax_error()) return std::unexpected(*broken);
  return {};
}

}  // namespace

// A variant is either its name as a string, with no payload, or an object with exactly one member,
// whose key names the variant and whose value is the payload. The payload pointer points into
// `node`, which must outlive the result.
std::expected<VariantNode, JsonError> read_variant_node(const JsonNode& node) {
  if (node.is_string()) return VariantNode{node.string(), nullptr};
  if (!node.is_object()) return std::unexpected(node.invalid_type("string or map"));
  if (node.members().size() != 1)
    return std::unexpected(node.invalid_value("map with a single key"));
  const auto& member = node.members().front();
  return VariantNode{member.key, &member.value};
}

std::expected<void, JsonError> read_record(const JsonNode& node, std::string_view name,
                                           std::span<const JsonField> fields, bool as_array) {
  // An object is always accepted; the array form is accepted only when the record allows it.
  if (node.is_object()) return read_record_object(node, fields);
  if (as_array && node.is_array()) return read_record_array(node, name, fields);
  return std::unexpected(node.invalid_type(fmt::format("struct {}", name)));
}

}  // namespace brask::shared
