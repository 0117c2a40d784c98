// Parsing a saved record's text with the places its values stand at, for the
// records whose refusals say where reading stopped ("{} at line {} column
// {}"). The text must be exactly one JSON value with only white space (space,
// tab, carriage return, line feed) around it: a byte-order mark is not white
// space, and neither is anything after the value ("trailing characters").
// Arrays and objects nest at most 127 levels deep; the 128th level is refused
// ("recursion limit exceeded"), so a hostile file cannot make reading deep.
//
// Lines and columns count from 1; a column counts characters (code points)
// and points at the last character read, so a value's end is its last
// character and a refusal at the end of the text points just past it.
//
// An object may hold a key twice: the value keeps the later member (as any
// JSON reader does), and the layout keeps every member in document order, so
// a record reader can refuse its own fields given twice and leave other maps
// to take the later value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

struct TextPos {
  uint32_t line = 1;
  uint32_t column = 0;
};

// " at line {} column {}".
std::string at_text(TextPos pos);

// Where one value stands: its first and last character and, for an object,
// its members in document order (each key with the place of its closing
// quotation mark), for an array its elements.
struct LocatedNode {
  TextPos start;
  TextPos end;
  std::vector<std::string> keys;      // objects only, parallel to `members`
  std::vector<TextPos> key_ends;      // objects only
  std::vector<LocatedNode> members;   // object members or array elements
};

// The parsed value and the place of each of its values, found by address
// (the addresses stay while the LocatedText lives; it is not moved).
class LocatedText {
 public:
  LocatedText() = default;
  LocatedText(const LocatedText&) = delete;
  LocatedText& operator=(const LocatedText&) = delete;

  const Json& value() const { return value_; }
  const LocatedNode* node_of(const Json& v) const;
  // The place where the text ends (after the value and its trailing blanks).
  TextPos text_end;

 private:
  friend Result<std::unique_ptr<LocatedText>> parse_located_json(std::string_view text);
  void index(const Json& v, const LocatedNode& n);
  Json value_;
  LocatedNode root_;
  std::unordered_map<const Json*, const LocatedNode*> nodes_;
};

// The nesting depth from which arrays and objects are refused.
inline constexpr uint32_t kLocatedDepthLimit = 128;

// Fails with the parser's description followed by at_text(): "EOF while
// parsing a value", "expected value", "expected `:`", "key must be a
// string", "expected `,` or `}`", "expected `,` or `]`", "EOF while parsing
// an object", "EOF while parsing a list", "EOF while parsing a string",
// "invalid escape", "invalid unicode code point", "control character
// (\\u0000-\\u001F) found while parsing a string", "invalid number",
// "trailing characters", "recursion limit exceeded".
Result<std::unique_ptr<LocatedText>> parse_located_json(std::string_view text);

}  // namespace tabulane::dispatch
