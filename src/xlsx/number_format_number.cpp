// Numbers under digit placeholders: fixed, scientific, fractions, General.
// Values are first taken to 15 significant digits, as Excel keeps them, then
// rounded half away from zero in decimal.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xlsx/number_format_code.h"

namespace xlsx::numfmt {
namespace {

// value = 0.d[0]d[1]...d[n-1] × 10^point, digits without trailing zeros.
struct Decimal {
  char d[20];
  int n = 0;
  int point = 0;
};

// Powers of ten exact in long double's 64-bit mantissa (up to 10^27).
long double pow10l(int k) {
  static const auto table = [] {
    std::array<long double, 28> t{};
    t[0] = 1;
    for (int i = 1; i < 28; ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table[k];
}

// The 15 significant digits of a (> 0): scaled in extended precision when
// the scale is exact, else through to_chars.
Decimal to_decimal(double a) {
  Decimal r;
  if (!(a > 0) || !std::isfinite(a)) return r;
  if (a >= 1e-12 && a < 1e15) {
    int e = static_cast<int>(std::floor(std::log10(a)));
    // log10 may be one off near powers of ten: fix with the exact table.
    int k = 14 - e;
    if (k >= 0 && k <= 27) {
      long double m = static_cast<long double>(a) * pow10l(k);
      if (m >= 1e15L && k > 0) {
        --k, ++e;
        m = static_cast<long double>(a) * pow10l(k);
      } else if (m < 1e14L && k < 27) {
        ++k, --e;
        m = static_cast<long double>(a) * pow10l(k);
      }
      if (k >= 0 && k <= 27 && m >= 1e14L && m < 1e15L) {
        auto q = static_cast<unsigned long long>(std::llroundl(m));
        if (q >= 1000000000000000ULL) {  // rounded up to 10^15
          q /= 10;
          ++e;
        }
        char buf[16];
        for (int i = 14; i >= 0; --i) {
          buf[i] = static_cast<char>('0' + q % 10);
          q /= 10;
        }
        int n = 15;
        while (n > 0 && buf[n - 1] == '0') --n;
        std::memcpy(r.d, buf, n);
        r.n = n;
        r.point = e + 1;
        return r;
      }
    }
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
  // buf: d.dddddddddddddde±XX
  r.d[0] = buf[0];
  int n = 1;
  const char* p = buf + 2;
  while (p < res.ptr && *p != 'e') r.d[n++] = *p++;
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, e);
  while (n > 0 && r.d[n - 1] == '0') --n;
  r.n = n;
  r.point = e + 1;
  return r;
}

// Rounds to `decimals` digits after the point (half away from zero).
void round_to(Decimal& x, int decimals) {
  int keep = x.point + decimals;
  if (keep >= x.n) return;
  if (keep < 0) {
    x.n = 0;
    return;
  }
  bool up = x.d[keep] >= '5';
  x.n = keep;
  while (up && x.n > 0) {
    if (x.d[x.n - 1] == '9') {
      --x.n;
    } else {
      ++x.d[x.n - 1];
      up = false;
    }
  }
  if (up) {  // all nines: 0.999 -> 1
    x.d[0] = '1';
    x.n = 1;
    ++x.point;
  }
  while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
}

// Rounds to `digits` significant digits.
void round_sig(Decimal& x, int digits) { round_to(x, digits - x.point); }

std::string int_digits(const Decimal& x) {
  std::string s;
  for (int i = 0; i < x.point; ++i) s.push_back(i < x.n ? x.d[i] : '0');
  return s;
}

std::string frac_digits(const Decimal& x, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    int idx = x.point + i;
    s.push_back(idx >= 0 && idx < x.n ? x.d[idx] : '0');
  }
  return s;
}

bool is_zero(const Decimal& x) { return x.n == 0; }

// Writes the integer digits `digits` into the placeholders of `role`: digits
// right-aligned, extra digits at the first placeholder, thousands grouping.
class IntWriter {
 public:
  IntWriter(std::string digits, int placeholders, bool grouping)
      : digits_(std::move(digits)), n_(placeholders), grouping_(grouping) {}

  void write(char ph, std::string& out) {
    int p = static_cast<int>(digits_.size()) - n_ + k_;
    int rank = n_ - 1 - k_;
    if (k_ == 0 && p > 0) {
      for (int j = 0; j < p; ++j) put(digits_[j], static_cast<int>(digits_.size()) - 1 - j, out);
    }
    if (p >= 0) put(digits_[p], rank, out);
    else if (ph == '0') put('0', rank, out);
    else if (ph == '?') out.push_back(' ');
    ++k_;
  }

  // Digits left over when the code has no placeholder of this role.
  void flush(std::string& out) {
    if (n_ == 0 && !flushed_) {
      for (size_t j = 0; j < digits_.size(); ++j) put(digits_[j], static_cast<int>(digits_.size() - 1 - j), out);
    }
    flushed_ = true;
  }

 private:
  void put(char c, int rank, std::string& out) {
    out.push_back(c);
    if (grouping_ && rank > 0 && rank % 3 == 0) out.push_back(',');
  }
  std::string digits_;
  int n_;
  bool grouping_;
  int k_ = 0;
  bool flushed_ = false;
};

// Fraction digits: left-aligned; trailing zeros vanish under '#', become
// spaces under '?'.
void write_frac(const std::string& f, int k, char ph, std::string& out) {
  int last = static_cast<int>(f.size()) - 1;
  while (last >= 0 && f[last] == '0') --last;
  if (ph == '0' || k <= last) out.push_back(f[k]);
  else if (ph == '?') out.push_back(' ');
}

// Excel takes codes of at most 255 characters: more "%" or scaling commas
// than that mean nothing more.
constexpr int kMaxScaleMarks = 255;

// The 15 digits of `a`, scaled by the section's "%" (×100 each) and scaling
// commas (÷1000 each) by moving the decimal point: the decimal value is
// scaled, as Excel scales it (1.005 under "0%" is 100.5, not the binary
// 100.4999…), and no scale overflows a double.
Decimal scaled(const Section& s, double a) {
  Decimal x = to_decimal(a);
  if (!is_zero(x))
    x.point += 2 * std::min(s.percent, kMaxScaleMarks) - 3 * std::min(s.scale, kMaxScaleMarks);
  return x;
}

void append_fixed(const Section& s, double a, std::string& out) {
  Decimal x = scaled(s, a);
  round_to(x, s.frac_digits);
  std::string ip = is_zero(x) ? std::string() : int_digits(x);
  if (!ip.empty() && ip[0] == '0') ip.erase(0, ip.find_first_not_of('0'));
  std::string fp = frac_digits(x, s.frac_digits);
  IntWriter iw(ip, s.int_digits, s.grouping);
  int fk = 0;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tok::Digit:
        if (t.role == Role::Integer) iw.write(t.ch, out);
        else write_frac(fp, fk++, t.ch, out);
        break;
      case Tok::Point:
        iw.flush(out);
        out.push_back('.');
        break;
      case Tok::Literal:
        out += t.text;
        break;
      default:
        break;
    }
  }
  if (s.int_digits == 0 && s.frac_digits == 0) return;  // only text: no number shown
  iw.flush(out);
}

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void append_scientific(const Section& s, double a, std::string& out) {
  Decimal x = scaled(s, a);
  int step = std::max(1, s.int_digits);
  int exponent = 0;
  if (!is_zero(x)) {
    int e = x.point - 1;  // value = d.ddd × 10^e
    exponent = step > 1 ? floor_div(e, step) * step : e - (step - 1);
    x.point -= exponent;
    round_to(x, s.frac_digits);
    if (x.point > step) {  // 9.99 -> 10.0: one step up
      exponent += step;
      x.point -= step;
    }
  }
  std::string ip = is_zero(x) ? std::string() : int_digits(x);
  if (!ip.empty() && ip[0] == '0') ip.erase(0, ip.find_first_not_of('0'));
  std::string fp = frac_digits(x, s.frac_digits);
  std::string ep = std::to_string(exponent < 0 ? -exponent : exponent);
  if (ep == "0") ep.clear();
  IntWriter iw(ip, s.int_digits, s.grouping);
  IntWriter ew(ep, s.exp_digits, false);
  int fk = 0;
  for (const Token& t : s.tokens) {
    switch (t.kind) {
      case Tok::Digit:
        if (t.role == Role::Integer) iw.write(t.ch, out);
        else if (t.role == Role::Fraction) write_frac(fp, fk++, t.ch, out);
        else ew.write(t.ch == '#' ? '0' : t.ch, out);
        break;
      case Tok::Point:
        iw.flush(out);
        out.push_back('.');
        break;
      case Tok::Exponent:
        iw.flush(out);
        out.push_back('E');
        if (exponent < 0) out.push_back('-');
        else if (t.ch == '+') out.push_back('+');
        break;
      case Tok::Literal:
        out += t.text;
        break;
      default:
        break;
    }
  }
}

// Best approximation of 0 <= f < 1 by p/q with q <= max_den (< 10^9).
void best_fraction(double f, int64_t max_den, int64_t& num, int64_t& den) {
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = f;
  for (int iter = 0; iter < 64; ++iter) {
    double a = std::floor(x);
    if (a > 1e12) break;
    int64_t ai = static_cast<int64_t>(a);
    // Past the limit (tested without forming ai * q1, which may not fit).
    if (q1 != 0 && ai > (max_den - q0) / q1) {
      // The best semiconvergent below the limit may beat the last convergent.
      int64_t k = (max_den - q0) / q1;
      int64_t ps = p0 + k * p1, qs = q0 + k * q1;
      if (std::fabs(f - static_cast<double>(ps) / qs) < std::fabs(f - static_cast<double>(p1) / q1)) {
        p1 = ps;
        q1 = qs;
      }
      break;
    }
    int64_t q2 = ai * q1 + q0;
    int64_t p2 = ai * p1 + p0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    if (x - a < 1e-12) break;
    x = 1 / (x - a);
  }
  num = p1;
  den = q1;
}

size_t utf8_chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// digits × mul + add, for a decimal digit string of any length (no leading
// zeros in the result; "0" for zero).
std::string mul_add(const std::string& digits, uint64_t mul, uint64_t add) {
  std::string out;
  uint64_t carry = add;
  for (size_t i = digits.size(); i-- > 0;) {
    uint64_t v = static_cast<uint64_t>(digits[i] - '0') * mul + carry;
    out.push_back(static_cast<char>('0' + v % 10));
    carry = v / 10;
  }
  for (; carry > 0; carry /= 10) out.push_back(static_cast<char>('0' + carry % 10));
  while (out.size() > 1 && out.back() == '0') out.pop_back();
  if (out.empty()) out = "0";
  return std::string(out.rbegin(), out.rend());
}

void append_fraction(const Section& s, double a, std::string& out) {
  // Work at 15 significant digits like every other form: the whole part as
  // its digits (a value may be far past any integer type), the rest below 1.
  Decimal x = scaled(s, a);
  std::string whole = mul_add(is_zero(x) ? std::string() : int_digits(x), 1, 0);
  std::string rest = "0.";
  for (int idx = x.point; idx < x.n; ++idx) rest.push_back(idx >= 0 ? x.d[idx] : '0');
  const double f = std::strtod(rest.c_str(), nullptr);
  int64_t num = 0, den = 1;
  if (s.fixed_den > 0) {
    den = s.fixed_den;
    num = static_cast<int64_t>(std::floor(f * static_cast<double>(den) + 0.5));
  } else if (f > 0) {
    int64_t max_den = 1;
    for (int i = 0; i < s.den_digits && i < 9; ++i) max_den *= 10;
    best_fraction(f, std::max<int64_t>(1, max_den - 1), num, den);
  }
  // The numerator of "?/?" carries the whole part; "# ?/?" shows it apart.
  std::string np;
  if (s.fraction_int_part) {
    if (num >= den) {  // rounded up to the next whole number
      whole = mul_add(whole, 1, 1);
      num -= den;
    }
    np = std::to_string(num);
  } else {
    np = mul_add(whole, static_cast<uint64_t>(den), static_cast<uint64_t>(num));
  }
  bool blank = s.fraction_int_part && num == 0;
  std::string ip;
  if (s.fraction_int_part) {
    ip = whole;
    if (ip == "0" && !blank) ip.clear();
  }
  if (blank) np.clear();
  std::string dp = std::to_string(den);
  IntWriter iw(ip, s.int_digits, s.grouping);
  IntWriter nw(np, s.num_digits, false);
  int dk = 0;
  bool in_fraction = !s.fraction_int_part;
  int int_seen = 0;
  for (const Token& t : s.tokens) {
    if (blank && in_fraction) {
      // A whole number: the fraction part keeps its width as spaces.
      if (t.kind == Tok::Literal) out.append(utf8_chars(t.text), ' ');
      else if (t.kind == Tok::Digit || t.kind == Tok::Slash) out.push_back(' ');
      continue;
    }
    switch (t.kind) {
      case Tok::Digit:
        if (t.role == Role::Integer) {
          iw.write(t.ch, out);
          if (++int_seen == s.int_digits) in_fraction = true;
        } else if (t.role == Role::Numerator) {
          nw.write(t.ch, out);
        } else {
          if (dk < static_cast<int>(dp.size())) out.push_back(dp[dk]);
          else if (t.ch == '0') out.push_back('0');
          else if (t.ch == '?') out.push_back(' ');
          ++dk;
        }
        break;
      case Tok::Slash:
        out.push_back('/');
        break;
      case Tok::DenNumber:
        out += std::to_string(t.count);
        break;
      case Tok::Literal:
        out += t.text;
        break;
      default:
        break;
    }
  }
  if (!blank && dk < static_cast<int>(dp.size()) && s.fixed_den == 0) out.append(dp, dk);
}

}  // namespace

void append_number(const Section& s, double a, std::string& out) {
  switch (s.kind) {
    case Kind::Scientific: append_scientific(s, a, out); break;
    case Kind::Fraction: append_fraction(s, a, out); break;
    default: append_fixed(s, a, out); break;
  }
}

// General, as Excel shows it in a cell: at most 11 characters besides the
// sign, in decimals whenever they fit and show as much as scientific would.
// From 1E-04 up to 11 integer digits that is always the decimal form,
// rounded to fit; 12 integer digits never fit. Below 1E-04 the decimals
// "0.000…" leave room for fewer significant digits than the six of
// "1.23457E-05", so the number shows in decimals only when the digits
// scientific would show all fit in them (0.00001, 0.000012345,
// 0.000000001), else in scientific (1.23457E-05, 1E-10).
void append_general(double value, std::string& out) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  // A whole number of up to 11 digits shows as its digits, as the decimal
  // form below gives it.
  if (value < 1e11 && value == std::trunc(value)) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(value));
    out.append(digits, r.ptr);
    return;
  }
  Decimal x = to_decimal(value);
  if (is_zero(x)) {
    out.push_back('0');
    return;
  }
  constexpr int kWidth = 11;                  // characters besides the sign
  constexpr int kDecimals = kWidth - 2;       // after "0."
  auto append_decimals = [&](const Decimal& r) {
    std::string ip = int_digits(r);
    out += ip.empty() ? "0" : ip;
    int nf = r.n - r.point;
    if (nf > 0) {
      out.push_back('.');
      out += frac_digits(r, nf);
    }
  };
  int e = x.point - 1;
  // Scientific's significant digits: "d.ddddd" beside "E-05", one fewer
  // beside a three-digit exponent.
  auto scientific_digits = [](int exponent) { return 1 + ((exponent < 0 ? -exponent : exponent) >= 100 ? 4 : 5); };
  if (e >= -4 && e < kWidth) {
    Decimal r = x;
    round_to(r, e >= 0 ? std::max(0, kDecimals - e) : kDecimals);
    if (r.point <= kWidth && !is_zero(r)) return append_decimals(r);
  } else if (e < -4) {
    Decimal r = x;
    round_sig(r, scientific_digits(e));
    if (r.n - r.point <= kDecimals) return append_decimals(r);
  }
  round_sig(x, scientific_digits(e));
  e = x.point - 1;
  out.push_back(x.d[0]);
  if (x.n > 1) {
    out.push_back('.');
    out.append(x.d + 1, x.d + x.n);
  }
  out.push_back('E');
  out.push_back(e < 0 ? '-' : '+');
  const int exp_abs = e < 0 ? -e : e;
  if (exp_abs < 10) out.push_back('0');
  out += std::to_string(exp_abs);
}

}  // namespace xlsx::numfmt
