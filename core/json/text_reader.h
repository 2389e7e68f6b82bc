// The JSON text reader: a cursor over one UTF-8 text that knows the grammar,
// the nesting limit and the position of every failure.
//
// Typed readers (records, lists, choices, buffered content) drive it step by
// step, the way a serde deserializer drives its input: peek at the next byte,
// read a scalar, enter and leave a container, step over separators. Every
// syntax failure it returns is already placed at its line and column; failures
// the callers build themselves get their position through place().
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json/error.h"
#include "core/json/number.h"

namespace vc {

inline constexpr int kJsonEnd = -1;  // what peek() gives at the end of the input
inline constexpr int kJsonDepthLimit = 128;

class TextReader;

// One level of nesting taken by TextReader::enter(), given back when it goes out
// of scope, so that no path out of a container forgets it.
class [[nodiscard]] NestingLevel {
 public:
  explicit NestingLevel(TextReader& reader) : reader_(&reader) {}
  NestingLevel(NestingLevel&& other) noexcept : reader_(other.reader_) { other.reader_ = nullptr; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  NestingLevel& operator=(NestingLevel&&) = delete;
  ~NestingLevel();

 private:
  TextReader* reader_;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips whitespace and gives the next byte (0..255) without taking it, or
  // kJsonEnd.
  int peek() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return kJsonEnd;
  }
  void eat() { ++pos_; }
  size_t offset() const { return pos_; }

  // A failure at the byte that peek() gives, that byte counted in the column.
  JsonError syntax_error(std::string_view message) const;
  // Gives a failure without a position the position after the last byte read.
  void place(JsonError& error) const;
  std::unexpected<JsonError> placed(JsonError error) const;

  // At "[" or "{": takes one level of nesting and the byte; the level is held
  // until the result goes out of scope.
  [[nodiscard]] std::expected<NestingLevel, JsonError> enter();

  // At "-" or a digit: one number, classified.
  [[nodiscard]] std::expected<JsonNumber, JsonError> read_number();
  // At '"': one string with its escapes resolved. The view lasts until the next
  // string is read.
  [[nodiscard]] std::expected<std::string_view, JsonError> read_string();
  // At "n", "t" or "f": the word null, true or false; gives the byte it began with.
  [[nodiscard]] std::expected<char, JsonError> read_word();
  // At the start of a value: steps over it whole without recursion and without
  // taking nesting levels; its strings and numbers are checked as when read.
  [[nodiscard]] std::expected<void, JsonError> skip_value();
  // The failure for a value of the wrong kind at this point: reads a scalar to
  // describe it, and describes "[" or "{" without taking it. Syntax failures
  // met on the way are returned instead.
  JsonError invalid_type(std::string_view what);

  // Inside an array: whether another element follows, taking the "," before it.
  // `first` is true before the first element and is cleared.
  [[nodiscard]] std::expected<bool, JsonError> next_element(bool& first);
  // Inside an object: whether another member follows; leaves the reader at the
  // '"' of its key.
  [[nodiscard]] std::expected<bool, JsonError> next_key(bool& first);
  [[nodiscard]] std::expected<void, JsonError> colon();
  // After the last element or member read: the closing byte.
  [[nodiscard]] std::expected<void, JsonError> end_array();
  [[nodiscard]] std::expected<void, JsonError> end_object();
  // After the document's value: only whitespace may follow.
  [[nodiscard]] std::expected<void, JsonError> finish();

  // At the '"' of an object key that must hold an integer: reads the quote
  // and the number; the caller checks the number, then calls end_number_key()
  // for the closing quote.
  [[nodiscard]] std::expected<JsonNumber, JsonError> read_number_key();
  [[nodiscard]] std::expected<void, JsonError> end_number_key();

 private:
  friend class NestingLevel;
  void leave() { ++depth_; }

  struct NumberSpan {
    size_t begin;
    bool is_integer;
    uint64_t whole;  // the digits before any fraction as a number, modulo 2^64
  };
  [[nodiscard]] std::expected<NumberSpan, JsonError> scan_number();
  // How many digits run from `at` on, read a word at a time.
  size_t digits_from(size_t at) const;
  [[nodiscard]] std::expected<void, JsonError> read_escape();
  JsonError error_at(size_t offset, std::string_view message) const;

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = kJsonDepthLimit;
  std::string scratch_;
};

inline NestingLevel::~NestingLevel() {
  if (reader_ != nullptr) reader_->leave();
}

}  // namespace vc
