#include "dispatch/args.h"

#include <cmath>

#include "common/text_format.h"
#include "dispatch/call_body.h"

namespace tabulane::dispatch {

namespace {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    default: return "value";
  }
}

}  // namespace

std::string mismatch_invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string mismatch_invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string missing_key_text(const PageCall& call, std::string_view key) {
  return format_template("command {} missing required key {}", {call.name, key});
}

std::string invalid_args_text(const PageCall& call, std::string_view key,
                              std::string_view description) {
  return format_template("invalid args `{}` for command `{}`: {}", {key, call.name, description});
}

Result<const Json*> find_arg(const PageCall& call, std::string_view key) {
  if (std::holds_alternative<RawBytes>(call.body)) {
    return fail(format_template(
        "command {} expected a value for key {} but the IPC call used a bytes payload",
        {call.name, key}));
  }
  if (const auto* deep = std::get_if<NestedTooDeep>(&call.body))
    return fail(invalid_args_text(call, deep->key.empty() ? key : std::string_view(deep->key), deep->where));
  const Json& body = std::get<Json>(call.body);
  if (!body.is_object()) return static_cast<const Json*>(nullptr);
  auto it = body.find(key);
  if (it == body.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

Result<std::string> json_to_string(const Json& v) {
  if (!v.is_string()) return fail(mismatch_invalid_type(v, "a string"));
  return v.get<std::string>();
}

namespace {
// A whole JSON number that is not negative. Parsed JSON stores those as
// unsigned, values built in code may hold them as signed.
std::optional<uint64_t> non_negative_integer(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}
}  // namespace

Result<uint64_t> json_to_u64(const Json& v) {
  if (auto n = non_negative_integer(v)) return *n;
  if (v.is_number_integer()) return fail(mismatch_invalid_value(v, "u64"));
  return fail(mismatch_invalid_type(v, "u64"));
}

Result<uint32_t> json_to_u32(const Json& v) {
  if (auto n = non_negative_integer(v)) {
    if (*n > 0xFFFFFFFFull) return fail(mismatch_invalid_value(v, "u32"));
    return static_cast<uint32_t>(*n);
  }
  if (v.is_number_integer()) return fail(mismatch_invalid_value(v, "u32"));
  return fail(mismatch_invalid_type(v, "u32"));
}

Result<double> json_to_f64(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return fail(mismatch_invalid_type(v, "f64"));
}

Result<bool> json_to_bool(const Json& v) {
  if (!v.is_boolean()) return fail(mismatch_invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::vector<std::string>> json_to_string_list(const Json& v) {
  return json_to_list<std::string>(v, json_to_string);
}

namespace {

// Shared frame of the required readers: bytes payload, missing key, null and
// mismatch all map onto the fixed texts.
template <class Conv>
auto take_required(const PageCall& call, std::string_view key, Conv conv)
    -> decltype(conv(std::declval<const Json&>())) {
  auto found = find_arg(call, key);
  if (!found.ok()) return std::move(found).take_error();
  const Json* v = *found;
  if (v == nullptr) return fail(missing_key_text(call, key));
  auto r = conv(*v);
  if (!r.ok()) return fail(invalid_args_text(call, key, r.error()));
  return r;
}

template <class T, class Conv>
Result<std::optional<T>> take_optional(const PageCall& call, std::string_view key, Conv conv) {
  auto found = find_arg(call, key);
  if (!found.ok()) return std::move(found).take_error();
  const Json* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<T>{};
  auto r = conv(*v);
  if (!r.ok()) return fail(invalid_args_text(call, key, r.error()));
  return std::optional<T>(std::move(r).value());
}

}  // namespace

Result<std::string> take_string_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, json_to_string);
}

Result<uint32_t> take_u32_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, json_to_u32);
}

Result<std::optional<uint32_t>> take_optional_u32_arg(const PageCall& call, std::string_view key) {
  return take_optional<uint32_t>(call, key, json_to_u32);
}

Result<std::optional<double>> take_optional_number_arg(const PageCall& call, std::string_view key) {
  return take_optional<double>(call, key, json_to_f64);
}

Result<bool> take_bool_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, json_to_bool);
}

Result<std::vector<std::string>> take_string_list_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, json_to_string_list);
}

Result<std::vector<std::vector<std::string>>> take_rows_arg(const PageCall& call,
                                                            std::string_view key) {
  return take_required(call, key, [](const Json& v) -> Result<std::vector<std::vector<std::string>>> {
    // Read as text rows by the transport (call_body.h): plain strings only.
    if (v.is_binary() && v.get_binary().has_subtype() && v.get_binary().subtype() == kTextRowsSubtype)
      return decode_text_rows(v.get_binary());
    return json_to_list<std::vector<std::string>>(v, json_to_string_list);
  });
}

Result<std::vector<uint64_t>> take_index_list_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, [](const Json& v) { return json_to_list<uint64_t>(v, json_to_u64); });
}

Result<BytesArg> take_bytes_arg(const PageCall& call, std::string_view key) {
  return take_required(call, key, [](const Json& v) -> Result<BytesArg> {
    if (v.is_binary()) return BytesArg(v.get_binary().data(), v.get_binary().size());
    if (!v.is_array()) return fail(mismatch_invalid_type(v, "a sequence"));
    std::vector<uint8_t> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      if (auto n = non_negative_integer(e)) {
        if (*n > 255) return fail(mismatch_invalid_value(e, "u8"));
        out.push_back(static_cast<uint8_t>(*n));
      } else if (e.is_number_integer()) {
        return fail(mismatch_invalid_value(e, "u8"));
      } else {
        return fail(mismatch_invalid_type(e, "u8"));
      }
    }
    return BytesArg(std::move(out));
  });
}

}  // namespace tabulane::dispatch
