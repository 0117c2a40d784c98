#include "app/semver.h"

#include <algorithm>
#include <charconv>

namespace tabulane::app {
namespace {

// Dot-separated identifiers of [0-9A-Za-z-]; in a pre-release a numeric
// identifier has no leading zero ("01" is not one), in build metadata it may.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (numeric_without_leading_zero && part.size() > 1 && part[0] == '0' &&
        part.find_first_not_of("0123456789") == std::string_view::npos)
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Result<uint64_t> parse_number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return fail("invalid version number");
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return fail("invalid version number");
  return v;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail("invalid build metadata");
    core = core.substr(0, plus);
  }
  size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail("invalid pre-release identifier");
    core = core.substr(0, dash);
  }
  size_t d1 = core.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos)
    return fail("expected major.minor.patch");
  RESULT_ASSIGN_OR_RETURN(v.major, parse_number(core.substr(0, d1)));
  RESULT_ASSIGN_OR_RETURN(v.minor, parse_number(core.substr(d1 + 1, d2 - d1 - 1)));
  RESULT_ASSIGN_OR_RETURN(v.patch, parse_number(core.substr(d2 + 1)));
  return v;
}

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Dot-separated identifiers: numeric ones by value and below alphanumeric
// ones, alphanumeric ones by ASCII order, a shorter list that is a prefix of
// a longer one below it.
int compare_identifiers(std::string_view a, std::string_view b) {
  while (true) {
    size_t da = a.find('.'), db = b.find('.');
    std::string_view pa = a.substr(0, da), pb = b.substr(0, db);
    bool na = all_digits(pa), nb = all_digits(pb);
    int c = 0;
    if (na && nb) {
      std::string_view ta = pa.substr(std::min(pa.find_first_not_of('0'), pa.size() - 1));
      std::string_view tb = pb.substr(std::min(pb.find_first_not_of('0'), pb.size() - 1));
      c = ta.size() != tb.size() ? (ta.size() < tb.size() ? -1 : 1) : ta.compare(tb);
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      c = pa.compare(pb);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    a = a.substr(da + 1);
    b = b.substr(db + 1);
  }
}

}  // namespace

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (!a.pre.empty()) {
    if (int c = compare_identifiers(a.pre, b.pre)) return c;
  }
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  if (!a.build.empty()) return compare_identifiers(a.build, b.build);
  return 0;
}

std::string to_string(const SemVer& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

}  // namespace tabulane::app
