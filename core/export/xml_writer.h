// A small XML writer for the timeline document: every tag on its own line,
// two spaces of indent per level, no blank lines and no line feed after the
// last tag. Names are the caller's (constant) element and attribute names;
// values and character content are escaped here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

// Appends the text with &, <, >, ' and " as entities. A character XML 1.0
// forbids (a control other than tab, line feed and carriage return, U+FFFE,
// U+FFFF) would make the file unreadable, so it becomes U+FFFD; everything
// else, line breaks included, is copied unchanged.
void append_xml_escaped(std::string& out, std::string_view text);

class XmlWriter {
 public:
  // The XML declaration and a document type line naming the root.
  void prolog(std::string_view root);

  // A start tag; its end tag comes with `close`.
  void open(std::string_view name, std::initializer_list<XmlAttribute> attributes = {});

  // An element that never holds anything, in the self-closing form.
  void empty(std::string_view name, std::initializer_list<XmlAttribute> attributes);

  // An element holding only character content, written on one line.
  void text_element(std::string_view name, std::initializer_list<XmlAttribute> attributes,
                    std::string_view text);

  // The end tag of the innermost open element, on its own line.
  void close();

  // The document so far; every element must be closed.
  [[nodiscard]] std::string take() &&;

 private:
  void begin_line();
  void write_start(std::string_view name, std::initializer_list<XmlAttribute> attributes);

  std::string out_;
  std::vector<std::string_view> open_;
};

}  // namespace vc
