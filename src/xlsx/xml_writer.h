// The escaper of XML text. The parts' own writers put their markup together
// from literals; every text and attribute value taken from a workbook or a
// caller goes in through these escapes, so a text with control characters,
// edge spaces, lone "_xHHHH_" sequences or broken UTF-8 still gives a part that
// every reader accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// Appends `text` as element content: & < > escaped; characters XML 1.0 cannot
// carry (C0 controls other than tab and line feed, carriage return, U+FFFE,
// U+FFFF) as Excel's "_xHHHH_" escape; an "_x" that would read as such an
// escape has its underscore escaped as "_x005F_"; invalid UTF-8 bytes become
// U+FFFD.
void append_text(std::string& out, std::string_view text);

// Appends `text` as an attribute value between double quotes (the quotes are
// not written): & < > " escaped, tab/newline/carriage return as character
// references, other characters XML cannot carry dropped, invalid UTF-8 as U+FFFD.
void append_attr(std::string& out, std::string_view text);

// True when the text must be written with xml:space="preserve": it is empty of
// nothing but starts or ends with white space, or holds a tab or a line break.
bool needs_space_preserve(std::string_view text);

// Appends an element holding text: <name>text</name>, or
// <name xml:space="preserve">text</name> when needed.
void append_text_element(std::string& out, std::string_view name, std::string_view text);

// Shortest decimal form that reads back as the same double ("1", "0.1",
// "1.5E-7"); non-finite values are not representable and give "0".
void append_number(std::string& out, double value);
// The same text written at `out`, which has room for kNumberTextRoom bytes;
// gives its end.
constexpr size_t kNumberTextRoom = 32;
char* write_number(char* out, double value);
std::string number_text(double value);  // the same, as a string of its own
void append_uint(std::string& out, uint64_t value);
// The digits of `value` written at `out`, which has room for 20 bytes; gives
// their end.
char* write_uint(char* out, uint64_t value);

// A text prepared for an XML tree that escapes & < > itself on output (the
// editor's pugixml documents): only the "_xHHHH_" escapes and the U+FFFD
// replacements of append_text are applied.
std::string escape_for_tree(std::string_view text);

// Small element builder over a string, for the parts that are not hot paths.
class XmlWriter {
 public:
  explicit XmlWriter(std::string& out) : out_(out) {}
  void declaration();                                  // <?xml ...?>\n
  XmlWriter& open(std::string_view name);              // "<name"
  XmlWriter& attr(std::string_view name, std::string_view value);
  XmlWriter& attr(std::string_view name, const char* value) { return attr(name, std::string_view(value)); }
  XmlWriter& attr(std::string_view name, int64_t value);
  XmlWriter& attr(std::string_view name, uint32_t value) { return attr(name, int64_t(value)); }
  XmlWriter& attr(std::string_view name, int value) { return attr(name, int64_t(value)); }
  XmlWriter& attr_number(std::string_view name, double value);
  XmlWriter& close();                                  // ">"
  XmlWriter& close_empty();                            // "/>"
  XmlWriter& end(std::string_view name);               // "</name>"
  XmlWriter& text(std::string_view text);
  XmlWriter& raw(std::string_view xml);                // already well-formed XML
  std::string& out() { return out_; }

 private:
  std::string& out_;
};

}  // namespace xlsx
