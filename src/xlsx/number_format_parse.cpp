// Parsing of Excel number-format codes into sections and tokens.
#include <cstdlib>
#include <string>

#include "common/ascii.h"
#include "xlsx/number_format_code.h"

namespace xlsx::numfmt {
namespace {

// Length in bytes of the UTF-8 sequence that starts with `c`.
size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  return 1;
}

bool starts_with_ci(std::string_view s, size_t i, std::string_view word) {
  return s.size() - i >= word.size() && common::ascii_iequals(s.substr(i, word.size()), word);
}

bool is_date_token(Tok t) {
  switch (t) {
    case Tok::Year: case Tok::Month: case Tok::Day: case Tok::Weekday: case Tok::Hour:
    case Tok::Minute: case Tok::Second: case Tok::SecondFraction: case Tok::Elapsed: case Tok::AmPm:
      return true;
    default:
      return false;
  }
}

// Splits at ';' outside quotes, brackets and escapes.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool quoted = false, bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      if (i + 1 < code.size()) i += utf8_len(static_cast<unsigned char>(code[i + 1]));
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(start));
  return out;
}

void add_literal(Section& s, std::string_view text) {
  if (!s.tokens.empty() && s.tokens.back().kind == Tok::Literal && s.tokens.back().ch == 0) {
    s.tokens.back().text.append(text);
    return;
  }
  Token t;
  t.kind = Tok::Literal;
  t.text = std::string(text);
  s.tokens.push_back(std::move(t));
}

void add(Section& s, Tok kind, int count = 0, char ch = 0) {
  Token t;
  t.kind = kind;
  t.count = count;
  t.ch = ch;
  s.tokens.push_back(std::move(t));
}

bool has_digit(const Section& s) {
  for (const Token& t : s.tokens)
    if (t.kind == Tok::Digit) return true;
  return false;
}

// The digits of the numeral system in the high byte of a locale tag
// (0xNNCCLLLL: numerals, calendar, language; the top bit of NN only marks
// input). The Chinese systems whose digits the engine has: 1E Simplified
// Chinese lowercase 〇一二, 1F uppercase 零壹贰, 20 full-width ０１２, and 21 and
// 23, Traditional Chinese lowercase and full-width, whose digits are the same.
// Every other system (Arabic-Indic, Thai, Japanese, Korean, Traditional
// uppercase, ...) shows Western digits here.
int numerals_of(unsigned high_byte) {
  switch (high_byte & 0x7F) {
    case 0x1E: case 0x21: return 1;
    case 0x1F: return 2;
    case 0x20: case 0x23: return 3;
    default: return 0;
  }
}

// One bracketed item: condition, colour, currency/locale, elapsed time.
void parse_bracket(Section& s, std::string_view b) {
  if (b.empty()) return;
  char c0 = b[0];
  if (c0 == '<' || c0 == '>' || c0 == '=') {
    size_t i = 1;
    if (c0 == '<' && i < b.size() && b[i] == '=') s.op = Op::Le, ++i;
    else if (c0 == '<' && i < b.size() && b[i] == '>') s.op = Op::Ne, ++i;
    else if (c0 == '>' && i < b.size() && b[i] == '=') s.op = Op::Ge, ++i;
    else s.op = c0 == '<' ? Op::Lt : c0 == '>' ? Op::Gt : Op::Eq;
    std::string num(b.substr(i));
    s.bound = std::strtod(num.c_str(), nullptr);
    return;
  }
  if (c0 == '$') {
    // [$¥-804]: the text before '-' is shown; [$-804] only names a locale.
    size_t dash = b.find('-', 1);
    std::string_view symbol = b.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1);
    if (!symbol.empty()) add_literal(s, symbol);
    if (b.substr(dash == std::string_view::npos ? b.size() : dash) == "-x-sysdate") {
      s.system_format = 0xF800;
    } else if (b.substr(dash == std::string_view::npos ? b.size() : dash) == "-x-systime") {
      s.system_format = 0xF400;
    } else if (dash != std::string_view::npos) {
      unsigned long lcid = std::strtoul(std::string(b.substr(dash + 1)).c_str(), nullptr, 16) & 0xFFFFFFFFul;
      unsigned lang = lcid & 0xFFFF;
      if (lang == 0xF800 || lang == 0xF400) s.system_format = static_cast<int>(lang);
      else if (lang == 0x804 || lang == 0x404 || lang == 0xC04 || lang == 0x1004 || lang == 0x1404)
        s.chinese_names = true;
      if (int n = numerals_of(static_cast<unsigned>(lcid >> 24))) s.numeral_shape = n;
    }
    return;
  }
  char lc = common::ascii_lower(c0);
  if (lc == 'h' || lc == 'm' || lc == 's') {
    bool same = true;
    for (char c : b) same = same && common::ascii_lower(c) == lc;
    if (same) {
      add(s, Tok::Elapsed, static_cast<int>(b.size()), lc);
      s.elapsed = true;
      return;
    }
  }
  if (starts_with_ci(b, 0, "dbnum") && b.size() == 6 && b[5] >= '1' && b[5] <= '3') {
    s.dbnum = b[5] - '0';
    return;
  }
  // Colours ([Red], [Color10], [颜色10]) and anything else ([DBNum1], ...)
  // change no text here.
}

Section parse_section(std::string_view src) {
  Section s;
  size_t i = 0;
  bool seen_date = false;
  while (i < src.size()) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    char lc = common::ascii_lower(static_cast<char>(c));
    if (c == '"') {
      size_t end = src.find('"', i + 1);
      if (end == std::string_view::npos) end = src.size();
      add_literal(s, src.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\') {
      if (i + 1 < src.size()) {
        size_t n = utf8_len(static_cast<unsigned char>(src[i + 1]));
        add_literal(s, src.substr(i + 1, n));
        i += 1 + n;
      } else {
        ++i;
      }
    } else if (c == '_') {
      add_literal(s, " ");
      i += 1 + (i + 1 < src.size() ? utf8_len(static_cast<unsigned char>(src[i + 1])) : 0);
    } else if (c == '*') {
      // Fill: repeats to the column width in Excel; shows nothing as text.
      i += 1 + (i + 1 < src.size() ? utf8_len(static_cast<unsigned char>(src[i + 1])) : 0);
    } else if (c == '[') {
      size_t end = src.find(']', i + 1);
      if (end == std::string_view::npos) end = src.size();
      size_t before = s.tokens.size();
      parse_bracket(s, src.substr(i + 1, end - i - 1));
      if (s.tokens.size() > before && s.tokens.back().kind == Tok::Elapsed) seen_date = true;
      i = end + 1;
    } else if (c == '0' || c == '#' || c == '?') {
      add(s, Tok::Digit, 0, static_cast<char>(c));
      ++i;
    } else if (c == '.') {
      if (seen_date && i + 1 < src.size() && src[i + 1] == '0') {
        size_t j = i + 1;
        while (j < src.size() && src[j] == '0') ++j;
        // Excel shows at most three decimals of a second.
        int digits = std::min(3, static_cast<int>(j - i - 1));
        add(s, Tok::SecondFraction, digits);
        s.second_decimals = std::max(s.second_decimals, digits);
        i = j;
      } else {
        add(s, Tok::Point);
        ++i;
      }
    } else if (c == ',') {
      Token t;
      t.kind = Tok::Literal;
      t.ch = ',';
      t.text = ",";
      s.tokens.push_back(std::move(t));
      ++i;
    } else if (c == '%') {
      ++s.percent;
      add_literal(s, "%");
      ++i;
    } else if (c == '/') {
      add(s, Tok::Slash);
      ++i;
      // A fixed denominator: digits 1-9 then more digits.
      if (i < src.size() && src[i] >= '1' && src[i] <= '9') {
        size_t j = i;
        while (j < src.size() && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
        // At most nine digits: larger denominators mean nothing to show.
        add(s, Tok::DenNumber, std::atoi(std::string(src.substr(i, std::min<size_t>(j - i, 9))).c_str()));
        i = j;
      }
    } else if (c == '@') {
      add(s, Tok::Text);
      ++i;
    } else if (lc == 'g' && starts_with_ci(src, i, "general")) {
      add(s, Tok::General);
      i += 7;
    } else if (src.substr(i, 14) == "G/通用格式") {  // General as Chinese Excel and WPS write it
      add(s, Tok::General);
      i += 14;
    } else if (lc == 'e' && i + 1 < src.size() && (src[i + 1] == '+' || src[i + 1] == '-') &&
               has_digit(s)) {
      add(s, Tok::Exponent, 0, src[i + 1]);
      i += 2;
    } else if (lc == 'a' && starts_with_ci(src, i, "am/pm")) {
      add(s, Tok::AmPm, 0, 'A');
      s.has_ampm = seen_date = true;
      i += 5;
    } else if (lc == 'a' && starts_with_ci(src, i, "a/p")) {
      add(s, Tok::AmPm, 0, 'a');
      s.tokens.back().text = std::string(src.substr(i, 1)) + std::string(src.substr(i + 2, 1));
      s.has_ampm = seen_date = true;
      i += 3;
    } else if (src.substr(i, 13) == "上午/下午") {
      add(s, Tok::AmPm, 0, 'C');
      s.has_ampm = seen_date = true;
      i += 13;
    } else if (lc == 'y' || lc == 'e' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || lc == 'a') {
      size_t j = i;
      while (j < src.size() && common::ascii_lower(src[j]) == lc) ++j;
      int n = static_cast<int>(j - i);
      if (lc == 'a' && n < 3) {
        add_literal(s, src.substr(i, j - i));
      } else {
        seen_date = true;
        switch (lc) {
          case 'y': add(s, Tok::Year, n <= 2 ? 2 : 4); break;
          case 'e': add(s, Tok::Year, n <= 1 ? 2 : 4); break;
          case 'm': add(s, Tok::Month, std::min(n, 5)); break;
          case 'd': n <= 2 ? add(s, Tok::Day, n) : add(s, Tok::Weekday, n == 3 ? 13 : 14); break;
          case 'a': add(s, Tok::Weekday, n == 3 ? 3 : 4); break;
          case 'h': add(s, Tok::Hour, std::min(n, 2)); break;
          case 's': add(s, Tok::Second, std::min(n, 2)); break;
        }
      }
      i = j;
    } else {
      size_t n = utf8_len(c);
      add_literal(s, src.substr(i, n));
      i += n;
    }
  }
  return s;
}

// "m" means minutes right after an hour or right before a second.
void resolve_minutes(Section& s) {
  int prev = -1;  // index of the previous date token
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    Token& t = s.tokens[k];
    if (!is_date_token(t.kind)) continue;
    if (t.kind == Tok::Month && t.count <= 2) {
      bool after_hour = prev >= 0 && (s.tokens[prev].kind == Tok::Hour ||
                                      (s.tokens[prev].kind == Tok::Elapsed && s.tokens[prev].ch == 'h'));
      bool before_second = false;
      for (size_t j = k + 1; j < s.tokens.size(); ++j) {
        if (!is_date_token(s.tokens[j].kind)) continue;
        before_second = s.tokens[j].kind == Tok::Second ||
                        (s.tokens[j].kind == Tok::Elapsed && s.tokens[j].ch == 's');
        break;
      }
      if (after_hour || before_second) t.kind = Tok::Minute;
    }
    prev = static_cast<int>(k);
  }
}

// Commas between integer digits group thousands; commas right after the
// last digit placeholder divide by 1000 each; any other comma is text.
void resolve_commas(Section& s) {
  std::vector<Token> out;
  out.reserve(s.tokens.size());
  bool after_point = false;
  for (size_t k = 0; k < s.tokens.size(); ++k) {
    Token& t = s.tokens[k];
    if (t.kind == Tok::Point || t.kind == Tok::Exponent || t.kind == Tok::Slash) after_point = true;
    if (!(t.kind == Tok::Literal && t.ch == ',')) {
      out.push_back(std::move(t));
      continue;
    }
    bool prev_digit = !out.empty() && (out.back().kind == Tok::Digit);
    bool prev_scale = !out.empty() && out.back().kind == Tok::Literal && out.back().ch == 'S';
    size_t j = k + 1;
    while (j < s.tokens.size() && s.tokens[j].kind == Tok::Literal && s.tokens[j].ch == ',') ++j;
    bool next_digit = j < s.tokens.size() && s.tokens[j].kind == Tok::Digit;
    if ((prev_digit || prev_scale) && next_digit && !after_point) {
      s.grouping = true;
    } else if ((prev_digit || prev_scale) && !next_digit) {
      ++s.scale;
      Token mark;  // placeholder so that ",," counts twice; dropped below
      mark.kind = Tok::Literal;
      mark.ch = 'S';
      out.push_back(std::move(mark));
    } else {
      Token lit;
      lit.kind = Tok::Literal;
      lit.text = ",";
      out.push_back(std::move(lit));
    }
  }
  std::vector<Token> clean;
  clean.reserve(out.size());
  for (auto& t : out) {
    if (t.kind == Tok::Literal && t.ch == 'S') continue;
    if (t.kind == Tok::Literal && !clean.empty() && clean.back().kind == Tok::Literal) {
      clean.back().text += t.text;
      continue;
    }
    if (t.kind == Tok::Literal) t.ch = 0;
    clean.push_back(std::move(t));
  }
  s.tokens = std::move(clean);
}

void classify(Section& s) {
  bool date = false, text = false, general = false, exp = false, slash = false, digits = false;
  for (const Token& t : s.tokens) {
    date |= is_date_token(t.kind);
    text |= t.kind == Tok::Text;
    general |= t.kind == Tok::General;
    exp |= t.kind == Tok::Exponent;
    slash |= t.kind == Tok::Slash;
    digits |= t.kind == Tok::Digit;
  }
  if (s.tokens.empty()) {
    s.kind = Kind::Empty;
    return;
  }
  if (date) {
    s.kind = Kind::Date;
    // Digit placeholders and separators mean nothing in a date: shown as text.
    for (Token& t : s.tokens) {
      if (t.kind == Tok::Digit) t = Token{Tok::Literal, 0, Role::Integer, 0, std::string(1, t.ch)};
      else if (t.kind == Tok::Point) t = Token{Tok::Literal, 0, Role::Integer, 0, "."};
      else if (t.kind == Tok::Slash) t = Token{Tok::Literal, 0, Role::Integer, 0, "/"};
      else if (t.kind == Tok::DenNumber) t = Token{Tok::Literal, 0, Role::Integer, 0, std::to_string(t.count)};
    }
    s.percent = 0;
    resolve_minutes(s);
    return;
  }
  if (text) {
    s.kind = Kind::Text;
    return;
  }
  resolve_commas(s);
  if (s.dbnum) s.grouping = false;  // Chinese numerals carry their own units
  if (general) {
    s.kind = Kind::General;
    return;
  }
  if (exp && digits) {
    s.kind = Kind::Scientific;
    Role role = Role::Integer;
    for (Token& t : s.tokens) {
      if (t.kind == Tok::Point && role == Role::Integer) role = Role::Fraction;
      else if (t.kind == Tok::Exponent) role = Role::Exponent;
      else if (t.kind == Tok::Digit) {
        t.role = role;
        (role == Role::Integer ? s.int_digits : role == Role::Fraction ? s.frac_digits : s.exp_digits)++;
      }
    }
    return;
  }
  if (slash && digits) {
    size_t bar = 0;
    while (s.tokens[bar].kind != Tok::Slash) ++bar;
    bool numerator = true;
    for (size_t k = bar; k-- > 0;) {
      Token& t = s.tokens[k];
      if (t.kind == Tok::Digit) {
        t.role = numerator ? Role::Numerator : Role::Integer;
        (numerator ? s.num_digits : s.int_digits)++;
      } else if (s.num_digits > 0) {
        numerator = false;
      }
    }
    s.fraction_int_part = s.int_digits > 0;
    for (size_t k = bar + 1; k < s.tokens.size(); ++k) {
      if (s.tokens[k].kind == Tok::Digit) {
        s.tokens[k].role = Role::Denominator;
        ++s.den_digits;
      } else if (s.tokens[k].kind == Tok::DenNumber) {
        s.fixed_den = s.tokens[k].count;
      }
    }
    if (s.num_digits > 0 && (s.den_digits > 0 || s.fixed_den > 0)) {
      s.kind = Kind::Fraction;
      return;
    }
    // Not a usable fraction: the bar is text.
    for (Token& t : s.tokens) {
      if (t.kind == Tok::Slash) t = Token{Tok::Literal, 0, Role::Integer, 0, "/"};
      else if (t.kind == Tok::DenNumber) t = Token{Tok::Literal, 0, Role::Integer, 0, std::to_string(t.count)};
      else if (t.kind == Tok::Digit) t.role = Role::Integer;
    }
    s.int_digits = s.num_digits = s.den_digits = s.fixed_den = 0;
    s.fraction_int_part = false;
  }
  s.kind = Kind::Number;
  Role role = Role::Integer;
  for (Token& t : s.tokens) {
    if (t.kind == Tok::Point) {
      if (role == Role::Integer) role = Role::Fraction;
      else t = Token{Tok::Literal, 0, Role::Integer, 0, "."};
    } else if (t.kind == Tok::Exponent) {
      t = Token{Tok::Literal, 0, Role::Integer, 0, std::string("E") + t.ch};
    } else if (t.kind == Tok::Digit) {
      t.role = role;
      (role == Role::Integer ? s.int_digits : s.frac_digits)++;
    }
  }
}

}  // namespace

FormatCode parse_format_code(std::string_view code) {
  FormatCode f;
  if (code.empty()) code = "General";
  for (std::string_view part : split_sections(code)) {
    if (f.sections.size() == 4) break;
    Section s = parse_section(part);
    if (s.system_format != 0) {
      // The system's long date / long time of a zh-CN Windows.
      Section sys = parse_section(s.system_format == 0xF800 ? "yyyy\"年\"m\"月\"d\"日\"\u3000aaaa" : "h:mm:ss");
      sys.op = s.op;
      sys.bound = s.bound;
      s = std::move(sys);
    }
    f.sections.push_back(std::move(s));
    classify(f.sections.back());
    if (f.sections.back().op != Op::None) f.has_conditions = true;
  }
  if (f.sections.size() == 4) {
    f.text_section = 3;
  } else {
    for (size_t k = 0; k < f.sections.size(); ++k)
      if (f.sections[k].kind == Kind::Text) f.text_section = static_cast<int>(k);
  }
  f.is_date = f.sections[0].kind == Kind::Date;
  for (const Token& t : f.sections[0].tokens)
    if (f.is_date && (t.kind == Tok::Year || t.kind == Tok::Month || t.kind == Tok::Day || t.kind == Tok::Weekday))
      f.calendar_date = true;
  return f;
}

}  // namespace xlsx::numfmt
