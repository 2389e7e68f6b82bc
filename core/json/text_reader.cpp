/*
 * Walks one JSON text from front to back, checking the grammar and turning failures into messages
 * with a line and column. The cursor pos_ is shared by the methods: a caller normally uses peek()
 * to skip whitespace and see what comes next, then calls the method for that kind of value while
 * pos_ is on its first byte. Containers are driven from outside in a fixed order: enter(), then
 * next_element() or next_key() before each item, then end_array() or end_object(). skip_value()
 * does that walk itself. Strings come back as views of the text, or of scratch_ once an escape had
 * to be resolved.
 */
#include "core/json/text_reader.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cmath>

#include "core/json/internal/byte_scan.h"

namespace vc {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for a byte that is not a hex digit; read_escape relies on the sign to tell bad digits
// from a real 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Picks one to four bytes by the size of c: U+00E9 becomes C3 A9, since 0xE9 >> 6 is 3 and 0xE9 &
// 0x3F is 0x29. It does not check for surrogates; read_escape has combined or refused them before
// calling.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80 or
// more), or 0: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  // Reads as 0 past the end of the text. As 0 is no continuation byte, a sequence cut short by the
  // end fails the same tests as a malformed one, with no separate length checks.
  const auto b = [&](size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned lead = b(0);
  const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  // Leads 0x80 to 0xC1 match no branch and end at the final 0: they are continuation bytes or
  // could only start an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned second = b(1);
    if (lead == 0xE0 && second < 0xA0) return 0;
    // ED A0 80 would encode U+D800, the first surrogate, so after ED the second byte must stay
    // below A0.
    if (lead == 0xED && second >= 0xA0) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned second = b(1);
    if (lead == 0xF0 && second < 0x90) return 0;
    // F4 90 80 80 would be U+110000, one past the last code point.
    if (lead == 0xF4 && second >= 0x90) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

JsonError TextReader::error_at(size_t offset, std::string_view message) const {
  const std::string_view before = text_.substr(0, offset);
  const size_t line_start = before.rfind('\n');
  JsonError error = json_error(std::string(message));
  error.line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  error.column = line_start == std::string_view::npos ? offset : offset - line_start - 1;
  return error;
}

JsonError TextReader::syntax_error(std::string_view message) const {
  // The min keeps a failure at the end of the input from counting a byte that does not exist:
  // "[1,2" fails at column 4, not 5.
  return error_at(std::min(pos_ + 1, text_.size()), message);
}

void TextReader::place(JsonError& error) const {
  // A position set closer to the failure wins, so placing an error again on its way out through
  // several callers changes nothing.
  if (error.has_position()) return;
  const JsonError placed_error = error_at(pos_, error.message);
  error.line = placed_error.line;
  error.column = placed_error.column;
}

std::unexpected<JsonError> TextReader::placed(JsonError error) const {
  place(error);
  return std::unexpected(std::move(error));
}

// depth_ starts at 128 and an entry that would bring it to 0 is refused, so at most 127 levels can
// be open at once.
std::expected<NestingLevel, JsonError> TextReader::enter() {
  if (--depth_ == 0) {
    // No NestingLevel exists on this path to give the level back, so it is restored by hand. The
    // bracket is not eaten yet, which lets syntax_error count it in the column.
    ++depth_;
    return std::unexpected(syntax_error("recursion limit exceeded"));
  }
  eat();
  return NestingLevel(*this);
}

// Checks the grammar and moves pos_ just past the number, without deciding what type it gets. The
// caller must be on a byte, as text_[pos_] is read without a bounds check. On failure pos_ may
// already have moved into the number.
std::expected<TextReader::NumberSpan, JsonError> TextReader::scan_number() {
  const size_t begin = pos_;
  const size_t size = text_.size();
  uint64_t whole = 0;
  if (text_[pos_] == '-') ++pos_;
  if (pos_ == size) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
  const char first = text_[pos_];
  if (first == '0') {
    ++pos_;
    // A leading zero must stand alone: "01" fails on the 1, at column 2, while "0", "0.5" and
    // "0e1" go on.
    if (pos_ < size && is_digit(text_[pos_]))
      return std::unexpected(syntax_error("invalid number"));
  } else if (is_digit(first)) {
    // Wraps past 19 digits; read_number then checks the digits again.
    const size_t end = pos_ + digits_from(pos_);
    for (size_t at = pos_; at < end; ++at)
      whole = whole * 10 + static_cast<uint64_t>(text_[at] - '0');
    pos_ = end;
  } else {
    ++pos_;
    return std::unexpected(error_at(pos_, "invalid number"));
  }
  bool is_integer = true;
  if (pos_ < size && text_[pos_] == '.') {
    is_integer = false;
    // pos_ is moved past the point first, so the failures below are placed at the byte where a
    // digit was needed: "1.x" gives column 3.
    const size_t digits = digits_from(++pos_);
    if (digits == 0) {
      if (pos_ == size) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
      return std::unexpected(syntax_error("invalid number"));
    }
    pos_ += digits;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_integer = false;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ == size) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return std::unexpected(error_at(pos_, "invalid number"));
    }
    pos_ += digits_from(pos_);
  }
  return NumberSpan{begin, is_integer, whole};
}

// Takes eight bytes at a time while a whole word lies inside the text, then finishes byte by byte
// so that no load reaches past the end. For "1234567890.x" at 0, the first word is all digits,
// four bytes remain, and the loop below stops at the point: 10.
size_t TextReader::digits_from(size_t at) const {
  const size_t start = at;
  for (; at + 8 <= text_.size(); at += 8) {
    const uint64_t flagged = json_scan::not_digits(json_scan::load_word(text_.data() + at));
    if (flagged != 0) return at + json_scan::first_flagged(flagged) - start;
  }
  while (at < text_.size() && is_digit(text_[at])) ++at;
  return at - start;
}

// Integers become unsigned when not negative and signed when negative, as long as they fit in 64
// bits. Anything with a fraction or exponent becomes a double, even "1.0" or "1e3".
std::expected<JsonNumber, JsonError> TextReader::read_number() {
  auto span = scan_number();
  if (!span) return std::unexpected(span.error());
  const char* begin = text_.data() + span->begin;
  const char* end = text_.data() + pos_;
  const bool negative = *begin == '-';
  if (span->is_integer) {
    const char* first = begin + (negative ? 1 : 0);
    uint64_t value = span->whole;
    bool fits = true;
    // Up to 19 digits always fit in 64 bits; longer ones are read again.
    if (end - first > 19) {
      value = 0;
      for (const char* p = first; p != end; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Tests before multiplying, so value never wraps. At the last digit of
        // 18446744073709551615 the bound is (UINT64_MAX - 5) / 10 = 1844674407370955161, equal to
        // value, and the digit is accepted; with a final 6 the bound is one lower and the number
        // does not fit.
        if (value > (UINT64_MAX - digit) / 10) {
          fits = false;
          break;
        }
        value = value * 10 + digit;
      }
    }
    if (fits && !negative) return JsonNumber::of_unsigned(value);
    // The magnitude may be 2^63 itself, because INT64_MIN is -2^63. Zero is kept out so that "-0"
    // reaches the double path, where its sign survives.
    if (fits && value != 0 && value <= (uint64_t{1} << 63)) {
      // Negates in unsigned arithmetic, where wrapping is defined; for 2^63 the result is again
      // 2^63, which the cast turns into INT64_MIN.
      return JsonNumber::of_signed(static_cast<int64_t>(~value + 1));
    }
    // "-0" and integers beyond 64 bits fall through to a double.
  }
  // The text is a well-formed number, so the reading cannot fail: too large a
  // number reads as infinity, too small a one as a zero of its sign.
  double value = 0;
  fast_float::from_chars(begin, end, value);
  if (std::isinf(value)) return std::unexpected(error_at(pos_, "number out of range"));
  return JsonNumber::of_double(value);
}

std::expected<void, JsonError> TextReader::read_escape() {
  // At the byte after a backslash; appends the character to scratch_.
  const size_t size = text_.size();
  if (pos_ == size) return std::unexpected(error_at(size, "EOF while parsing a string"));
  // The one-letter escapes and the bytes they stand for.
  static constexpr std::string_view kLetters = "\"\\/bfnrt";
  static constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
  const char c = text_[pos_++];
  if (const size_t i = kLetters.find(c); i != std::string_view::npos) {
    scratch_.push_back(kBytes[i]);
    return {};
  }
  if (c != 'u') return std::unexpected(error_at(pos_, "invalid escape"));
  const auto hex4 = [&]() -> std::expected<uint32_t, JsonError> {
    if (size - pos_ < 4) return std::unexpected(error_at(size, "EOF while parsing a string"));
    uint32_t v = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(text_[pos_++]);
      valid = valid && h >= 0;
      v = v * 16 + static_cast<uint32_t>(std::max(h, 0));
    }
    if (!valid) return std::unexpected(error_at(pos_, "invalid escape"));
    return v;
  };
  auto unit = hex4();
  if (!unit) return std::unexpected(unit.error());
  uint32_t code = *unit;
  // A low half can only follow a high half, and that case is consumed below, so one met here has
  // no partner.
  if (code >= 0xDC00 && code <= 0xDFFF) {
    return std::unexpected(error_at(pos_, "lone leading surrogate in hex escape"));
  }
  if (code >= 0xD800 && code <= 0xDBFF) {
    for (const char expected : {'\\', 'u'}) {
      if (pos_ == size) return std::unexpected(error_at(size, "EOF while parsing a string"));
      if (text_[pos_++] != expected) {
        return std::unexpected(error_at(pos_, "unexpected end of hex escape"));
      }
    }
    auto low = hex4();
    if (!low) return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) {
      return std::unexpected(error_at(pos_, "lone leading surrogate in hex escape"));
    }
    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(scratch_, code);
  return {};
}

// Strings without escapes are returned straight from text_ with no copying. From the first escape
// on, the value so far is scratch_ followed by the bytes from run to pos_; each branch that moves
// pos_ must keep that true.
std::expected<std::string_view, JsonError> TextReader::read_string() {
  eat();  // the opening quote
  const size_t size = text_.size();
  const size_t start = pos_;
  bool copied = false;
  size_t run = pos_;  // start of the bytes not yet copied to scratch_
  while (true) {
    // Jumps over eight bytes at once while none is flagged. The checks below then look at the byte
    // it stopped on, or at each of the last bytes when fewer than eight remain.
    while (size - pos_ >= 8) {
      const uint64_t care =
          json_scan::needs_care_reading(json_scan::load_word(text_.data() + pos_));
      if (care != 0) {
        pos_ += json_scan::first_flagged(care);
        break;
      }
      pos_ += 8;
    }
    if (pos_ == size) return std::unexpected(error_at(size, "EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      std::string_view result;
      if (copied) {
        scratch_.append(text_, run, pos_ - run);
        result = scratch_;
      } else {
        result = text_.substr(start, pos_ - start);
      }
      ++pos_;
      return result;
    }
    if (c == '\\') {
      // Cleared only at the first escape of a string, since later escapes must add to what is
      // already there.
      if (!copied) scratch_.clear();
      copied = true;
      scratch_.append(text_, run, pos_ - run);
      ++pos_;
      if (auto escape = read_escape(); !escape) return std::unexpected(escape.error());
      // The escape's own bytes are left out of the next run, as read_escape has already appended
      // what they stand for.
      run = pos_;
    } else if (c < 0x20) {
      return std::unexpected(
          error_at(pos_ + 1, "control character (\\u0000-\\u001F) found while parsing a string"));
    } else if (c < 0x80) {
      ++pos_;
    } else {
      const size_t length = utf8_sequence_length(text_, pos_);
      if (length == 0) return std::unexpected(error_at(pos_ + 1, "invalid unicode code point"));
      // The sequence stays in the current run and is copied, if at all, unchanged together with
      // its neighbours.
      pos_ += length;
    }
  }
}

// The first byte must already be known to be n, t or f, as anything but n or t is matched against
// "alse". The byte after the word is not looked at: in "nullx" the x is left for the caller to
// refuse.
std::expected<char, JsonError> TextReader::read_word() {
  const char first = text_[pos_++];
  const std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
  for (const char expected : rest) {
    if (pos_ == text_.size()) return std::unexpected(error_at(pos_, "EOF while parsing a value"));
    if (text_[pos_++] != expected) return std::unexpected(error_at(pos_, "expected ident"));
  }
  return first;
}

// Each turn of the outer loop reads a scalar or an opening bracket, then the inner loop handles
// closings and the comma up to the next value. At the top of a turn, enclosing holds the open
// containers, innermost last; meanwhile the one being worked on is taken out into frame. For
// {"a":[]} the "{" is pushed after the colon, "[" becomes frame, "]" closes it, "{" is popped and
// "}" ends the walk.
std::expected<void, JsonError> TextReader::skip_value() {
  std::string enclosing;  // '[' or '{' for each open container
  while (true) {
    const int c = peek();
    char frame = 0;
    switch (c) {
      case kJsonEnd:
        return std::unexpected(syntax_error("EOF while parsing a value"));
      case 'n':
      case 't':
      case 'f':
        if (auto word = read_word(); !word) return std::unexpected(word.error());
        break;
      case '"':
        if (auto text = read_string(); !text) return std::unexpected(text.error());
        break;
      case '[':
      case '{':
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (c != '-' && !is_digit(static_cast<char>(c))) {
          return std::unexpected(syntax_error("expected value"));
        }
        if (auto number = read_number(); !number) return std::unexpected(number.error());
        break;
    }
    // A comma is valid only after a value, not straight after an opening bracket. With frame still
    // 0, a scalar was just read.
    bool accept_comma = frame == 0;
    if (frame == 0) {
      if (enclosing.empty()) return {};
      frame = enclosing.back();
      enclosing.pop_back();
    }
    while (true) {
      const int next = peek();
      if (next == ',' && accept_comma) {
        eat();
        break;
      }
      if ((next == ']' && frame == '[') || (next == '}' && frame == '{')) {
        eat();
        if (enclosing.empty()) return {};
        frame = enclosing.back();
        enclosing.pop_back();
        // The container just closed is itself a value in its parent, so a comma may now follow it.
        accept_comma = true;
        continue;
      }
      if (next == kJsonEnd) {
        return std::unexpected(syntax_error(frame == '[' ? "EOF while parsing a list"
                                                         : "EOF while parsing an object"));
      }
      if (accept_comma) {
        return std::unexpected(
            syntax_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      // Reached only right after an opening bracket, with a first element or key to come. For
      // "[,1]" the comma is then refused as a value by the next turn.
      break;
    }
    if (frame == '{') {
      const int quote = peek();
      if (quote == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing an object"));
      if (quote != '"') return std::unexpected(syntax_error("key must be a string"));
      if (auto key = read_string(); !key) return std::unexpected(key.error());
      if (auto c2 = colon(); !c2) return std::unexpected(c2.error());
    }
    enclosing.push_back(frame);
  }
}

// Reading a scalar moves pos_ past it, so the failure is placed after its last byte. For "[" or
// "{" nothing is taken and the column stops just before the bracket.
JsonError TextReader::invalid_type(std::string_view what) {
  Found found;
  const int c = peek();
  switch (c) {
    case kJsonEnd:
      return syntax_error("EOF while parsing a value");
    case 'n':
    case 't':
    case 'f': {
      auto word = read_word();
      if (!word) return word.error();
      found = *word == 'n' ? Found::null() : Found::of_bool(*word == 't');
      break;
    }
    case '"': {
      auto text = read_string();
      if (!text) return text.error();
      found = Found::of_string(*text);
      break;
    }
    case '[':
      found = Found::sequence();
      break;
    case '{':
      found = Found::map();
      break;
    default: {
      if (c != '-' && !is_digit(static_cast<char>(c))) return syntax_error("expected value");
      auto number = read_number();
      if (!number) return number.error();
      found = Found::of_number(*number);
      break;
    }
  }
  // The vc:: is needed because this method's own name hides the free function.
  return placed(vc::invalid_type(found, what)).error();
}

std::expected<bool, JsonError> TextReader::next_element(bool& first) {
  const int c = peek();
  if (c == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing a list"));
  // The "]" is left in place for end_array() to take; next_key() leaves "}" for end_object()
  // likewise.
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(syntax_error("expected `,` or `]`"));
  eat();
  // Looks beyond the comma so that "[1,]" is refused here, instead of the caller being told that
  // an element follows.
  const int after = peek();
  if (after == ']') return std::unexpected(syntax_error("trailing comma"));
  if (after == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing a value"));
  return true;
}

std::expected<bool, JsonError> TextReader::next_key(bool& first) {
  const int c = peek();
  if (c == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing an object"));
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') return std::unexpected(syntax_error("key must be a string"));
    return true;
  }
  if (c != ',') return std::unexpected(syntax_error("expected `,` or `}`"));
  eat();
  const int after = peek();
  if (after == '"') return true;
  if (after == '}') return std::unexpected(syntax_error("trailing comma"));
  if (after == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing a value"));
  return std::unexpected(syntax_error("key must be a string"));
}

std::expected<void, JsonError> TextReader::colon() {
  const int c = peek();
  if (c == ':') {
    eat();
    return {};
  }
  if (c == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing an object"));
  return std::unexpected(syntax_error("expected `:`"));
}

// Also serves a caller that stops before next_element() has returned false. If it read only the 1
// of "[1,2]", the comma is eaten and the failure lands on the 2, at column 4.
std::expected<void, JsonError> TextReader::end_array() {
  const int c = peek();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing a list"));
  if (c == ',') {
    eat();
    if (peek() == ']') return std::unexpected(syntax_error("trailing comma"));
  }
  return std::unexpected(syntax_error("trailing characters"));
}

std::expected<void, JsonError> TextReader::end_object() {
  const int c = peek();
  if (c == '}') {
    eat();
    return {};
  }
  if (c == kJsonEnd) return std::unexpected(syntax_error("EOF while parsing an object"));
  // The comma is not eaten, so the column is that of the comma itself.
  if (c == ',') return std::unexpected(syntax_error("trailing comma"));
  return std::unexpected(syntax_error("trailing characters"));
}

std::expected<void, JsonError> TextReader::finish() {
  if (peek() != kJsonEnd) return std::unexpected(syntax_error("trailing characters"));
  return {};
}

std::expected<JsonNumber, JsonError> TextReader::read_number_key() {
  eat();  // the opening quote
  // Looks at the byte directly instead of through peek(), which would skip whitespace and let a
  // key such as " 1" pass.
  if (pos_ == text_.size() || (text_[pos_] != '-' && !is_digit(text_[pos_]))) {
    return std::unexpected(syntax_error("invalid value: expected key to be a number in quotes"));
  }
  return read_number();
}

// Must follow read_number_key() directly. A key such as "12x" fails here, because read_number()
// stops at the x without judging it.
std::expected<void, JsonError> TextReader::end_number_key() {
  if (pos_ == text_.size() || text_[pos_] != '"') {
    return std::unexpected(syntax_error("expected `\"`"));
  }
  eat();
  return {};
}

}  // namespace vc
