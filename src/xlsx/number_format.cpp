// Number formats: the code cache, section choice, text values, built-in ids
// and the plain text of a number.
#include "xlsx/number_format.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "common/ascii.h"
#include "xlsx/number_format_code.h"

namespace xlsx {
namespace {

using numfmt::FormatCode;
using numfmt::Kind;
using numfmt::Op;
using numfmt::Section;

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every distinct code is parsed once per process; entries are never removed,
// so the pointers handed out stay valid. Past the cap a code is parsed per
// call (a hostile workbook cannot grow the cache without bound).
constexpr size_t kCacheCap = 1 << 14;

class CodeCache {
 public:
  const std::shared_ptr<const FormatCode>* find(std::string_view code) {
    std::shared_lock lock(mutex_);
    auto it = map_.find(code);
    return it == map_.end() ? nullptr : &it->second;
  }
  // The cached entry, or null when the cache is full (`parsed` then holds
  // the code's parsed form for the caller alone).
  const std::shared_ptr<const FormatCode>* insert(std::string_view code, std::shared_ptr<const FormatCode>& parsed) {
    parsed = std::make_shared<const FormatCode>(numfmt::parse_format_code(code));
    std::unique_lock lock(mutex_);
    auto it = map_.find(code);
    if (it != map_.end()) return &it->second;
    if (map_.size() >= kCacheCap) return nullptr;
    return &map_.emplace(std::string(code), parsed).first->second;
  }

 private:
  std::shared_mutex mutex_;
  // Node-based: the address of an entry never changes.
  std::unordered_map<std::string, std::shared_ptr<const FormatCode>, StringHash, std::equal_to<>> map_;
};

CodeCache& cache() {
  static CodeCache c;
  return c;
}

bool is_general(std::string_view code) {
  if (code.empty() || code == "G/通用格式") return true;
  return common::ascii_iequals(code, "general");
}

bool matches(const Section& s, double v) {
  switch (s.op) {
    case Op::Lt: return v < s.bound;
    case Op::Le: return v <= s.bound;
    case Op::Gt: return v > s.bound;
    case Op::Ge: return v >= s.bound;
    case Op::Eq: return v == s.bound;
    case Op::Ne: return v != s.bound;
    case Op::None: return true;
  }
  return true;
}

// A section whose condition only admits negatives shows them without sign.
bool negative_condition(const Section& s) {
  return (s.op == Op::Lt || s.op == Op::Le) && s.bound <= 0;
}

// Picks the section for `v`; `drop_sign` when the section itself stands for
// negative numbers. Null when no section applies.
const Section* choose(const FormatCode& f, double v, bool& drop_sign) {
  drop_sign = false;
  // The text section (the fourth, or a last one holding "@") takes no numbers.
  int numeric = static_cast<int>(f.sections.size());
  if (f.text_section >= 0 && f.text_section == numeric - 1) numeric = f.text_section;
  if (numeric == 0) return &f.sections[0];  // "@" alone: numbers show as General
  if (!f.has_conditions) {
    if (numeric == 1 || v > 0 || (v == 0 && numeric == 2)) return &f.sections[0];
    if (v < 0) {
      drop_sign = true;
      return &f.sections[1];
    }
    return &f.sections[2];
  }
  const Section& s0 = f.sections[0];
  if (matches(s0, v)) {
    drop_sign = v < 0 && s0.op != Op::None && negative_condition(s0);
    return &s0;
  }
  if (numeric == 1) return nullptr;
  const Section& s1 = f.sections[1];
  if (s1.op == Op::None || matches(s1, v)) {
    if (s1.op == Op::None && numeric >= 3 && v >= 0) return &f.sections[2];
    drop_sign = v < 0 && (s1.op == Op::None || negative_condition(s1));
    return &s1;
  }
  if (numeric >= 3) return &f.sections[2];
  return nullptr;
}

std::string hashes() { return "########"; }

std::string render(double value, const FormatCode& f, bool date1904) {
  std::string out;
  // No workbook Excel wrote holds these; under a date code they are no date.
  if (!std::isfinite(value)) return f.is_date ? hashes() : plain_number_text(value);
  bool drop_sign = false;
  const Section* s = choose(f, value, drop_sign);
  if (s == nullptr) return hashes();
  bool minus = value < 0 && !drop_sign;
  double a = std::fabs(value);
  switch (s->kind) {
    case Kind::Empty:
      return out;
    case Kind::Date:
      if (minus) return hashes();
      if (!numfmt::append_date(*s, a, date1904, out)) return hashes();
      if (s->dbnum == 0 && s->numeral_shape != 0) return numfmt::native_date_digits(out, s->numeral_shape);
      return out;
    case Kind::Text:
      // A number under a text-only section shows as General.
      numfmt::append_general(minus ? value : a, out);
      return out;
    case Kind::General:
      for (const auto& t : s->tokens) {
        if (t.kind == numfmt::Tok::General) numfmt::append_general(a, out);
        else if (t.kind == numfmt::Tok::Literal) out += t.text;
      }
      break;
    default:
      numfmt::append_number(*s, a, out);
      break;
  }
  if (s->dbnum != 0 || s->numeral_shape != 0) {
    const int style = s->dbnum != 0 ? s->dbnum : s->numeral_shape;
    out = s->dbnum != 0 ? numfmt::chinese_numerals(out, style) : numfmt::native_digits(out, style);
    // The sign as LibreOffice writes it beside Chinese digits: plain under
    // General and fractions, 负 beside uppercase digits, else full-width.
    const bool plain_sign = s->kind == Kind::General || s->kind == Kind::Fraction;
    if (minus) out.insert(0, plain_sign ? "-" : style == 2 ? "负" : "－");
    return out;
  }
  if (minus) out.insert(out.begin(), '-');
  return out;
}

// The parsed form of `code`: from a small per-thread memo (cells come in
// runs of the same few codes), else from the shared cache; `holder` keeps a
// code parsed past the cache's cap alive for the caller.
const FormatCode& lookup(std::string_view code, std::shared_ptr<const FormatCode>& holder) {
  struct Memo {
    std::string code;
    const FormatCode* parsed = nullptr;
  };
  thread_local Memo memo[4];
  thread_local unsigned next = 0;
  for (const Memo& m : memo)
    if (m.parsed != nullptr && m.code == code) return *m.parsed;
  const std::shared_ptr<const FormatCode>* entry = cache().find(code);
  if (entry == nullptr) entry = cache().insert(code, holder);
  if (entry == nullptr) return *holder;
  Memo& m = memo[next++ % 4];
  m.code.assign(code);
  m.parsed = entry->get();
  return **entry;
}

}  // namespace

std::shared_ptr<const numfmt::FormatCode> parsed_number_format(std::string_view code) {
  std::shared_ptr<const FormatCode> holder;
  if (const std::shared_ptr<const FormatCode>* entry = cache().find(code)) return *entry;
  if (const std::shared_ptr<const FormatCode>* entry = cache().insert(code, holder)) return *entry;
  return holder;
}

std::string format_number(double value, const numfmt::FormatCode& code, bool date1904) {
  return render(value, code, date1904);
}

std::string format_number(double value, std::string_view code, bool date1904) {
  if (is_general(code)) {
    std::string out;
    if (!std::isfinite(value)) return plain_number_text(value);
    numfmt::append_general(value, out);
    return out;
  }
  std::shared_ptr<const FormatCode> holder;
  return render(value, lookup(code, holder), date1904);
}

bool is_general_format(std::string_view code) { return is_general(code); }

std::string format_text(std::string_view text, std::string_view code) {
  if (is_general(code)) return std::string(text);
  std::shared_ptr<const FormatCode> holder;
  const FormatCode& f = lookup(code, holder);
  if (f.text_section < 0) return std::string(text);
  std::string out;
  for (const auto& t : f.sections[f.text_section].tokens) {
    if (t.kind == numfmt::Tok::Text) out += text;
    else if (t.kind == numfmt::Tok::Literal) out += t.text;
  }
  return out;
}

bool is_date_format(std::string_view code) {
  if (is_general(code)) return false;
  std::shared_ptr<const FormatCode> holder;
  return lookup(code, holder).is_date;
}

bool shows_calendar_date(std::string_view code) {
  if (is_general(code)) return false;
  std::shared_ptr<const FormatCode> holder;
  return lookup(code, holder).calendar_date;
}

std::string plain_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return "0";
  // A whole number below 10^15 (most numbers of a sheet: counts, codes,
  // serial days) is exactly its integer's digits, which is what the
  // shortest scientific form laid out below gives it.
  if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    return std::string(digits, r.ptr);
  }
  // The shortest digits that read back as the value come from the scientific
  // form (fixed notation would spell a large number's binary value out in
  // full: 123456789012345696 for 1.234567890123457e17); they are then laid
  // out without an exponent.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // [-]d[.ddd]e±XX
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  std::string_view exp = sci.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  const int n = static_cast<int>(digits.size());
  if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<size_t>(exponent - (n - 1)), '0');
  } else if (exponent >= 0) {
    out.append(digits, 0, static_cast<size_t>(exponent) + 1).append(".").append(digits, static_cast<size_t>(exponent) + 1);
  } else {
    out.append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  }
  return out;
}

}  // namespace xlsx
