/*
 * Checks the escaping function alone on a table of texts, then drives one writer from prolog to
 * take and compares the whole document as one string.
 */
#include "core/export/xml_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

TEST(XmlWriter, EscapesTheFiveCharactersAndReplacesWhatXmlForbids) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // The last two cases hold \xEF bytes that must survive: sequences that are not forbidden
  // characters, and one cut off after two bytes, too short to be judged forbidden.
  const Case cases[] = {
      {"plain Café", "plain Café"},
      {R"(a&b<c>d'e"f)", "a&amp;b&lt;c&gt;d&apos;e&quot;f"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"\x1F", "\xEF\xBF\xBD"},
      {"non\xEF\xBF\xBE"
       "char\xEF\xBF\xBF",
       "non\xEF\xBF\xBD"
       "char\xEF\xBF\xBD"},
      {"keeps \xEF\xBF\xBD and \xEF\xBC\x86", "keeps \xEF\xBF\xBD and \xEF\xBC\x86"},
      {"cut at end \xEF\xBF", "cut at end \xEF\xBF"},
  };
  for (const Case& c : cases) {
    // The bracket already in the string shows that the text is appended, not assigned.
    std::string out = "[";
    append_xml_escaped(out, c.text);
    EXPECT_EQ(out, "[" + c.escaped) << c.text;
  }
}

TEST(XmlWriter, EveryTagOnItsOwnIndentedLineAndNoLineFeedAtTheEnd) {
  XmlWriter writer;
  writer.prolog("root");
  writer.open("root", {{"version", "1"}});
  // Opened and closed with nothing inside, it still takes two lines, since close begins a line of
  // its own.
  writer.open("empty-holder");
  writer.close();
  writer.open("outer", {{"a", "x<y"}, {"b", ""}});
  writer.empty("leaf", {{"k", "v"}});
  writer.text_element("text", {{"ref", "ts1"}}, "R&D\nnotes");
  writer.close();
  writer.close();
  EXPECT_EQ(std::move(writer).take(), R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE root>
<root version="1">
  <empty-holder>
  </empty-holder>
  <outer a="x&lt;y" b="">
    <leaf k="v"/>
    <text ref="ts1">R&amp;D
notes</text>
  </outer>
</root>)");
}

}  // namespace
}  // namespace vc
