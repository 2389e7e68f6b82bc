// The compact JSON writer: appends text to one growing buffer, with no
// whitespace, the string escapes of the dialect and its number spellings.
//
// Commas are placed by the writer: begin an object, then key()/value pairs,
// then end it; begin an array, then values, then end it. Writing cannot fail.
#pragma once

#include <concepts>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json/number.h"

namespace vc {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void null() { word("null"); }
  void boolean(bool value) { value ? word("true") : word("false"); }
  template <std::integral I>
  requires(!std::same_as<I, bool>) void integer(I value) {
    put_value(kWidestInteger, [&](char* at) { return write_integer(at, value); });
  }
  // Not finite: null.
  void number(double value) {
    put_value(kWidestDouble, [&](char* at) { return write_double(at, value); });
  }
  // At 32-bit precision; not finite: null.
  void number(float value) {
    put_value(kWidestDouble, [&](char* at) { return write_float(at, value); });
  }
  void number(const JsonNumber& value) {
    switch (value.kind) {
      case NumberKind::Unsigned:
        return integer(value.unsigned_value);
      case NumberKind::Signed:
        return integer(value.signed_value);
      case NumberKind::Double:
        return number(value.double_value);
    }
  }
  void string(std::string_view value) {
    quoted(value, '\0');
    need_comma_ = true;
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the open object; its value follows.
  void key(std::string_view name) {
    quoted(name, ':');
    need_comma_ = false;
  }

  std::string& buffer() { return out_; }

 private:
  // Writes at most `most` bytes at the end of the text, after the comma the
  // last value needs: `write` gets where to write and gives the end of what it
  // wrote. One room check for each piece of the text.
  template <class Write>
  void put(size_t most, Write write) {
    const size_t old = out_.size();
    out_.resize_and_overwrite(old + most + 1, [&](char* buffer, size_t) {
      char* at = buffer + old;
      if (need_comma_) *at++ = ',';
      return static_cast<size_t>(write(at) - buffer);
    });
    need_comma_ = false;
  }
  template <class Write>
  void put_value(size_t most, Write write) {
    put(most, write);
    need_comma_ = true;
  }
  // A literal, so that its copy has a size known here.
  template <size_t N>
  void word(const char (&text)[N]) {
    constexpr size_t kSize = N - 1;
    put_value(kSize, [&](char* at) {
      std::memcpy(at, text, kSize);
      return at + kSize;
    });
  }
  void open(char c) {
    put(1, [&](char* at) {
      *at = c;
      return at + 1;
    });
  }
  void close(char c) {
    need_comma_ = false;
    put_value(1, [&](char* at) {
      *at = c;
      return at + 1;
    });
  }
  // The text in quotes, then `after` unless it is NUL.
  void quoted(std::string_view text, char after);

  std::string& out_;
  bool need_comma_ = false;
};

}  // namespace vc
