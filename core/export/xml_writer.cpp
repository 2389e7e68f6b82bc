#include "core/export/xml_writer.h"

#include <cassert>

namespace vc {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool forbidden_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// U+FFFE and U+FFFF, as UTF-8 from `at`.
bool forbidden_noncharacter(std::string_view text, size_t at) {
  return text.size() - at >= 3 && text[at] == '\xEF' && text[at + 1] == '\xBF' &&
         (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view replacement;
    size_t width = 1;
    switch (c) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '\'':
        replacement = "&apos;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      default:
        if (forbidden_control(c)) {
          replacement = kReplacement;
        } else if (c == 0xEF && forbidden_noncharacter(text, i)) {
          replacement = kReplacement;
          width = 3;
        } else {
          continue;
        }
    }
    out.append(text.substr(plain, i - plain));
    out.append(replacement);
    i += width - 1;
    plain = i + 1;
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
