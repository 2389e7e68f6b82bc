#include "core/export/xml_writer.h"

#include <array>
#include <cassert>
#include <utility>

namespace vc {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes that need a look: the five escaped characters, the controls XML
// forbids, and the lead byte of U+FFFE and U+FFFF.
constexpr auto kNeedsLook = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = c != '\t' && c != '\n' && c != '\r';
  for (const unsigned char c : std::string_view("&<>'\"\xEF")) table[c] = true;
  return table;
}();

// U+FFFE and U+FFFF, as UTF-8 from `at`.
bool forbidden_noncharacter(std::string_view text, size_t at) {
  return text.size() - at >= 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

// What the byte at `at` is written as, and how many bytes that stands for;
// an empty text when it is written unchanged.
std::pair<std::string_view, size_t> replacement_at(std::string_view text, size_t at) {
  switch (text[at]) {
    case '&':
      return {"&amp;", 1};
    case '<':
      return {"&lt;", 1};
    case '>':
      return {"&gt;", 1};
    case '\'':
      return {"&apos;", 1};
    case '"':
      return {"&quot;", 1};
    case '\xEF':
      if (forbidden_noncharacter(text, at)) return {kReplacement, 3};
      return {{}, 1};
    default:
      return {kReplacement, 1};  // a forbidden control
  }
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run not yet copied
  size_t i = 0;
  while (i < text.size()) {
    if (!kNeedsLook[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    const auto [replacement, width] = replacement_at(text, i);
    if (replacement.empty()) {
      i += width;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    out.append(replacement);
    i += width;
    plain = i;
  }
  out.append(text.substr(plain));
}

void XmlWriter::prolog(std::string_view root) {
  begin_line();
  out_.append(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  begin_line();
  out_.append("<!DOCTYPE ").append(root).append(">");
}

void XmlWriter::open(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
  begin_line();
  write_start(name, attributes);
  out_.push_back('>');
  open_.push_back(name);
}

void XmlWriter::empty(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
  begin_line();
  write_start(name, attributes);
  out_.append("/>");
}

void XmlWriter::text_element(std::string_view name, std::initializer_list<XmlAttribute> attributes,
                             std::string_view text) {
  begin_line();
  write_start(name, attributes);
  out_.push_back('>');
  append_xml_escaped(out_, text);
  out_.append("</").append(name).append(">");
}

void XmlWriter::close() {
  assert(!open_.empty());
  const std::string_view name = open_.back();
  open_.pop_back();
  begin_line();
  out_.append("</").append(name).append(">");
}

std::string XmlWriter::take() && {
  assert(open_.empty());
  return std::move(out_);
}

void XmlWriter::begin_line() {
  if (!out_.empty()) out_.push_back('\n');
  out_.append(2 * open_.size(), ' ');
}

void XmlWriter::write_start(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
  out_.push_back('<');
  out_.append(name);
  for (const XmlAttribute& attribute : attributes) {
    out_.push_back(' ');
    out_.append(attribute.name).append("=\"");
    append_xml_escaped(out_, attribute.value);
    out_.push_back('"');
  }
}

}  // namespace vc
