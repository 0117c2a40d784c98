#include "updater/manifest.h"

#include <cstdio>

#include "common/text_format.h"

namespace tabulane::updater {
namespace {

using nlohmann::json;

Result<std::optional<std::string>> optional_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(format_template("invalid type for field `{}`: expected a string", {key}));
  return std::optional<std::string>(it->get<std::string>());
}

// The optional "size" of a package: a whole number of bytes.
Result<std::optional<uint64_t>> optional_size(const json& obj, const std::string& where) {
  auto it = obj.find("size");
  if (it == obj.end() || it->is_null()) return std::optional<uint64_t>{};
  if (!it->is_number_unsigned())
    return fail(format_template("invalid type for field `size`{}: expected a whole number of bytes", {where}));
  return std::optional<uint64_t>(it->get<uint64_t>());
}

Result<PackageRef> read_entry(const std::string& key, const json& entry) {
  if (!entry.is_object())
    return fail(format_template("invalid entry `{}` of `platforms`: expected an object", {key}));
  PackageRef ref;
  for (const char* field : {"url", "signature"}) {
    auto it = entry.find(field);
    if (it == entry.end())
      return fail(format_template("missing field `{}` in entry `{}` of `platforms`", {field, key}));
    if (!it->is_string())
      return fail(format_template("invalid type for field `{}` in entry `{}` of `platforms`: expected a string",
                                  {field, key}));
    (std::string_view(field) == "url" ? ref.url : ref.signature) = it->get<std::string>();
  }
  RESULT_ASSIGN_OR_RETURN(ref.size, optional_size(entry, format_template(" in entry `{}` of `platforms`", {key})));
  return ref;
}

bool digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int number(std::string_view s, size_t at, size_t n) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

Result<std::string> normalise_rfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2))
    return fail("invalid date");
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return fail("expected the date and time separated by T");
  if (!digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2))
    return fail("invalid time");
  const int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
  const int hour = number(t, 11, 2), minute = number(t, 14, 2), second = number(t, 17, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month < 1 || month > 12) return fail("month out of range");
  if (day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return fail("day out of range");
  if (hour > 23 || minute > 59 || second > 60) return fail("time out of range");
  size_t i = 19;
  std::string fraction;
  if (i < t.size() && t[i] == '.') {
    size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return fail("invalid fractional seconds");
    fraction = "." + std::string(t.substr(start, i - start));
  }
  std::string offset;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    offset = "Z";
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (!digits(t, i + 1, 2) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2))
      return fail("invalid offset");
    if (number(t, i + 1, 2) > 23 || number(t, i + 4, 2) > 59) return fail("offset out of range");
    offset = std::string(t.substr(i, 6));
    if (offset == "+00:00" || offset == "-00:00") offset = "Z";
    i += 6;
  } else {
    return fail("missing offset");
  }
  if (i != t.size()) return fail("trailing input");
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return std::string(buf) + fraction + offset;
}

Result<UpdateManifest> read_manifest(std::string_view body) {
  json doc = json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) return fail("the update answer is not valid JSON");
  if (!doc.is_object()) return fail("the update answer is not a JSON object");
  UpdateManifest m;

  auto version = doc.find("version");
  if (version == doc.end()) version = doc.find("name");
  if (version == doc.end()) return fail("missing field `version`");
  if (!version->is_string()) return fail("invalid type for field `version`: expected a string");
  std::string_view vtext = version->get_ref<const std::string&>();
  while (!vtext.empty() && vtext.front() == 'v') vtext.remove_prefix(1);
  auto parsed = app::parse_semver(vtext);
  if (!parsed.ok()) return fail(format_template("invalid version `{}`: {}", {version->get_ref<const std::string&>(), parsed.error()}));
  m.version = std::move(parsed).value();

  RESULT_ASSIGN_OR_RETURN(m.notes, optional_text(doc, "notes"));
  RESULT_ASSIGN_OR_RETURN(auto date, optional_text(doc, "pub_date"));
  if (date) {
    auto normal = normalise_rfc3339(*date);
    if (!normal.ok()) return fail(format_template("invalid value for `pub_date`: {}", {normal.error()}));
    m.pub_date = std::move(normal).value();
  }

  auto platforms = doc.find("platforms");
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for field `platforms`: expected an object");
    std::map<std::string, PackageRef> entries;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      RESULT_ASSIGN_OR_RETURN(PackageRef ref, read_entry(it.key(), it.value()));
      entries.emplace(it.key(), std::move(ref));
    }
    m.platforms = std::move(entries);
  } else {
    RESULT_ASSIGN_OR_RETURN(auto url, optional_text(doc, "url"));
    if (!url) return fail("the `url` field was not set on the updater response");
    RESULT_ASSIGN_OR_RETURN(auto signature, optional_text(doc, "signature"));
    if (!signature) return fail("the `signature` field was not set on the updater response");
    RESULT_ASSIGN_OR_RETURN(auto size, optional_size(doc, ""));
    m.package = PackageRef{*url, *signature, size};
  }
  m.raw = std::move(doc);
  return m;
}

std::vector<std::string> candidate_keys(std::string_view os, std::string_view arch, std::string_view kind) {
  std::string base = std::string(os) + "-" + std::string(arch);
  std::vector<std::string> keys;
  if (!kind.empty()) keys.push_back(base + "-" + std::string(kind));
  keys.push_back(base);
  return keys;
}

Result<PackageRef> choose_package(const UpdateManifest& manifest, const std::vector<std::string>& candidates,
                                  const std::optional<std::string>& target) {
  if (!manifest.platforms) return *manifest.package;
  const auto& platforms = *manifest.platforms;
  if (target) {
    auto it = platforms.find(*target);
    if (it == platforms.end())
      return fail(format_template("the platform `{}` was not found in the response `platforms` object", {*target}));
    return it->second;
  }
  for (const auto& key : candidates) {
    auto it = platforms.find(key);
    if (it != platforms.end()) return it->second;
  }
  std::string list = "[";
  for (size_t i = 0; i < candidates.size(); ++i) list += (i ? ", \"" : "\"") + candidates[i] + "\"";
  list += "]";
  return fail(format_template("None of the fallback platforms `{}` were found in the response `platforms` object",
                              {list}));
}

}  // namespace tabulane::updater
