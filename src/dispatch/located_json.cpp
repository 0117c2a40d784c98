#include "dispatch/located_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/utf8.h"

namespace tabulane::dispatch {

std::string at_text(TextPos pos) {
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

const LocatedNode* LocatedText::node_of(const Json& v) const {
  auto it = nodes_.find(&v);
  return it == nodes_.end() ? nullptr : it->second;
}

void LocatedText::index(const Json& v, const LocatedNode& n) {
  nodes_[&v] = &n;
  if (v.is_array()) {
    for (size_t i = 0; i < n.members.size() && i < v.size(); ++i) index(v[i], n.members[i]);
  } else if (v.is_object()) {
    // The value holds the last member of each key.
    for (size_t i = 0; i < n.members.size(); ++i) {
      auto it = v.find(n.keys[i]);
      if (it != v.end()) index(*it, n.members[i]);
    }
  }
}

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Status parse(Json& out, LocatedNode& node) {
    skip_blanks();
    RESULT_TRY(value(out, node, 0));
    skip_blanks();
    if (i_ < s_.size()) {
      advance();
      return refuse("trailing characters");
    }
    return {};
  }

  TextPos pos() const { return pos_; }

 private:
  Status refuse(std::string_view what) const { return fail(std::string(what) + at_text(pos_)); }

  // Moves past the byte at i_, counting characters, not bytes.
  void advance() {
    unsigned char c = static_cast<unsigned char>(s_[i_++]);
    if (c == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++pos_.column;
    }
  }

  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) advance();
  }

  // The start of a value: the place of its first character.
  TextPos next_pos() const { return TextPos{pos_.line, pos_.column + 1}; }

  Status value(Json& out, LocatedNode& node, uint32_t depth) {
    if (i_ >= s_.size()) return refuse("EOF while parsing a value");
    node.start = next_pos();
    const char c = s_[i_];
    Status st;
    if (c == '{' || c == '[') {
      if (depth + 1 >= kLocatedDepthLimit) {
        advance();
        return refuse("recursion limit exceeded");
      }
      st = c == '{' ? object(out, node, depth + 1) : array(out, node, depth + 1);
    } else if (c == '"') {
      std::string text;
      st = string(text);
      if (st.ok()) out = std::move(text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      st = number(out);
    } else {
      st = literal(out);
    }
    if (!st.ok()) return st;
    node.end = pos_;
    return {};
  }

  Status literal(Json& out) {
    struct Word {
      std::string_view text;
      Json value;
    };
    const Word words[] = {{"true", true}, {"false", false}, {"null", nullptr}};
    for (const Word& w : words) {
      if (s_[i_] != w.text[0]) continue;
      for (size_t k = 0; k < w.text.size(); ++k) {
        if (i_ >= s_.size()) return refuse("EOF while parsing a value");
        if (s_[i_] != w.text[k]) {
          advance();
          return refuse("expected ident");
        }
        advance();
      }
      out = w.value;
      return {};
    }
    advance();
    return refuse("expected value");
  }

  Status number(Json& out) {
    const size_t from = i_;
    bool integral = true;
    if (s_[i_] == '-') advance();
    auto digits = [&] {
      size_t n = 0;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
        advance();
        ++n;
      }
      return n;
    };
    if (i_ >= s_.size()) return refuse("EOF while parsing a value");
    if (s_[i_] == '0') {
      advance();
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
        advance();
        return refuse("invalid number");
      }
    } else if (digits() == 0) {
      if (i_ < s_.size()) advance();
      return refuse("invalid number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      advance();
      if (digits() == 0) {
        if (i_ < s_.size()) advance();
        return refuse(i_ >= s_.size() ? "EOF while parsing a value" : "invalid number");
      }
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      advance();
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) advance();
      if (digits() == 0) {
        if (i_ < s_.size()) advance();
        return refuse(i_ >= s_.size() ? "EOF while parsing a value" : "invalid number");
      }
    }
    const std::string text(s_.substr(from, i_ - from));
    if (integral) {
      errno = 0;
      if (text[0] == '-') {
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == 0) {
          out = static_cast<int64_t>(v);
          return {};
        }
      } else {
        unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == 0) {
          out = static_cast<uint64_t>(v);
          return {};
        }
      }
    }
    double d = std::strtod(text.c_str(), nullptr);
    if (d == HUGE_VAL || d == -HUGE_VAL) return refuse("number out of range");
    out = d;
    return {};
  }

  Status hex4(uint32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return refuse("EOF while parsing a string");
      const char h = s_[i_];
      advance();
      uint32_t d;
      if (h >= '0' && h <= '9') d = uint32_t(h - '0');
      else if (h >= 'a' && h <= 'f') d = uint32_t(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') d = uint32_t(h - 'A' + 10);
      else return refuse("invalid escape");
      cp = cp * 16 + d;
    }
    return {};
  }

  // A string from its opening quotation mark (at i_) to its closing one.
  Status string(std::string& out) {
    advance();
    for (;;) {
      if (i_ >= s_.size()) return refuse("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        advance();
        return {};
      }
      if (c < 0x20) {
        advance();
        return refuse("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        out.push_back(char(c));
        advance();
        continue;
      }
      advance();
      if (i_ >= s_.size()) return refuse("EOF while parsing a string");
      const char e = s_[i_];
      advance();
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          RESULT_TRY(hex4(cp));
          if (cp >= 0xDC00 && cp <= 0xDFFF) return refuse("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
              return refuse("unexpected end of hex escape");
            advance();
            advance();
            uint32_t low;
            RESULT_TRY(hex4(low));
            if (low < 0xDC00 || low > 0xDFFF) return refuse("invalid unicode code point");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          common::append_utf8(out, cp);
          break;
        }
        default: return refuse("invalid escape");
      }
    }
  }

  Status array(Json& out, LocatedNode& node, uint32_t depth) {
    advance();  // [
    out = Json::array();
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == ']') {
      advance();
      return {};
    }
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) return refuse("EOF while parsing a list");
      Json item;
      node.members.emplace_back();
      RESULT_TRY(value(item, node.members.back(), depth));
      out.push_back(std::move(item));
      skip_blanks();
      if (i_ >= s_.size()) return refuse("EOF while parsing a list");
      const char c = s_[i_];
      advance();
      if (c == ']') return {};
      if (c != ',') return refuse("expected `,` or `]`");
    }
  }

  Status object(Json& out, LocatedNode& node, uint32_t depth) {
    advance();  // {
    out = Json::object();
    skip_blanks();
    if (i_ < s_.size() && s_[i_] == '}') {
      advance();
      return {};
    }
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) return refuse("EOF while parsing an object");
      if (s_[i_] != '"') {
        advance();
        return refuse("key must be a string");
      }
      std::string key;
      RESULT_TRY(string(key));
      node.keys.push_back(key);
      node.key_ends.push_back(pos_);
      skip_blanks();
      if (i_ >= s_.size()) return refuse("EOF while parsing an object");
      if (s_[i_] != ':') {
        advance();
        return refuse("expected `:`");
      }
      advance();
      skip_blanks();
      Json item;
      node.members.emplace_back();
      RESULT_TRY(value(item, node.members.back(), depth));
      out[key] = std::move(item);
      skip_blanks();
      if (i_ >= s_.size()) return refuse("EOF while parsing an object");
      const char c = s_[i_];
      advance();
      if (c == '}') return {};
      if (c != ',') return refuse("expected `,` or `}`");
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  TextPos pos_;
};

}  // namespace

Result<std::unique_ptr<LocatedText>> parse_located_json(std::string_view text) {
  auto located = std::make_unique<LocatedText>();
  Parser p(text);
  RESULT_TRY(p.parse(located->value_, located->root_));
  located->text_end = p.pos();
  located->index(located->value_, located->root_);
  return located;
}

}  // namespace tabulane::dispatch
