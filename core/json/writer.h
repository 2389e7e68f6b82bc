// The compact JSON writer: appends text to one growing buffer, with no
// whitespace, the string escapes of the dialect and its number spellings.
//
// Commas are placed by the writer: begin an object, then key()/value pairs,
// then end it; begin an array, then values, then end it. Writing cannot fail.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "core/json/number.h"

namespace vc {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void null() {
    separate();
    out_ += "null";
    after_value();
  }
  void boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    after_value();
  }
  template <std::integral I>
  requires(!std::same_as<I, bool>) void integer(I value) {
    separate();
    append_integer(out_, value);
    after_value();
  }
  // Not finite: null.
  void number(double value) {
    separate();
    append_double(out_, value);
    after_value();
  }
  // At 32-bit precision; not finite: null.
  void number(float value) {
    separate();
    append_float(out_, value);
    after_value();
  }
  void number(const JsonNumber& value) {
    separate();
    append_number(out_, value);
    after_value();
  }
  void string(std::string_view value) {
    separate();
    append_quoted(value);
    after_value();
  }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next member of the open object; its value follows.
  void key(std::string_view name) {
    separate();
    append_quoted(name);
    out_.push_back(':');
  }

  std::string& buffer() { return out_; }

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = false;
  }
  void after_value() { need_comma_ = true; }
  void open(char c) {
    separate();
    out_.push_back(c);
  }
  void close(char c) {
    out_.push_back(c);
    need_comma_ = true;
  }
  void append_quoted(std::string_view text);

  std::string& out_;
  bool need_comma_ = false;
};

}  // namespace vc
