// Argument readers shared by every command wrapper. Each reads one key of the
// call's body and converts it to its kind, or fails with the fixed texts:
//   bytes payload   "command {} expected a value for key {} but the IPC call used a bytes payload"
//   missing key     "command {} missing required key {}"   (also: body not an object)
//   wrong kind/null "invalid args `{}` for command `{}`: {}"
//   nested too deep "invalid args `{}` for command `{}`: recursion limit exceeded at line {} column {}"
//                   (for every key: the body was never parsed; see call_body.h)
// Optional kinds give std::nullopt for a missing key or null.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

// Describes why `value` is not of the expected kind, in the JSON reader's words:
// "invalid type: string \"1\", expected u32".
std::string mismatch_invalid_type(const Json& value, std::string_view expected);
std::string mismatch_invalid_value(const Json& value, std::string_view expected);

// Looks up `key`: the value, or nullptr when absent (body not an object
// counts as absent); fails for a bytes payload and for a body nested too deep.
Result<const Json*> find_arg(const PageCall& call, std::string_view key);

std::string missing_key_text(const PageCall& call, std::string_view key);
std::string invalid_args_text(const PageCall& call, std::string_view key,
                              std::string_view description);

Result<std::string> take_string_arg(const PageCall& call, std::string_view key);
Result<uint32_t> take_u32_arg(const PageCall& call, std::string_view key);
Result<std::optional<uint32_t>> take_optional_u32_arg(const PageCall& call, std::string_view key);
Result<std::optional<double>> take_optional_number_arg(const PageCall& call, std::string_view key);
Result<bool> take_bool_arg(const PageCall& call, std::string_view key);
Result<std::vector<std::string>> take_string_list_arg(const PageCall& call, std::string_view key);
Result<std::vector<std::vector<std::string>>> take_rows_arg(const PageCall& call,
                                                            std::string_view key);
Result<std::vector<uint64_t>> take_index_list_arg(const PageCall& call, std::string_view key);

// A byte-array argument: a view of the bytes that the call carries when its
// transport read them as bytes (call_body.h; valid while the call lives), or
// the bytes read from a JSON array of numbers. Moves, never copies.
class BytesArg {
 public:
  BytesArg() = default;
  explicit BytesArg(std::vector<uint8_t> owned)
      : owned_(std::move(owned)), data_(owned_.data()), size_(owned_.size()) {}
  BytesArg(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  BytesArg(BytesArg&&) = default;
  BytesArg& operator=(BytesArg&&) = default;
  BytesArg(const BytesArg&) = delete;
  BytesArg& operator=(const BytesArg&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  std::vector<uint8_t> to_vector() const { return {data_, data_ + size_}; }

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
Result<BytesArg> take_bytes_arg(const PageCall& call, std::string_view key);

// Converters used by record readers: each returns the mismatch description
// as its failure (without the invalid-args frame).
Result<std::string> json_to_string(const Json& v);
Result<uint32_t> json_to_u32(const Json& v);
Result<uint64_t> json_to_u64(const Json& v);
Result<double> json_to_f64(const Json& v);
Result<bool> json_to_bool(const Json& v);
Result<std::vector<std::string>> json_to_string_list(const Json& v);

// A record argument: `read` (a RecordReader of record.h, or a list_of one)
// converts the JSON value (never null here: null and
// a missing key are handled as for required kinds) and returns a mismatch
// description on failure.
template <class Reader>
auto take_record_arg(const PageCall& call, std::string_view key, Reader read)
    -> decltype(read(std::declval<const Json&>())) {
  auto found = find_arg(call, key);
  if (!found.ok()) return std::move(found).take_error();
  const Json* v = *found;
  if (v == nullptr) return fail(missing_key_text(call, key));
  if (v->is_null()) return fail(invalid_args_text(call, key, mismatch_invalid_type(*v, "a record")));
  auto r = read(*v);
  if (!r.ok()) return fail(invalid_args_text(call, key, r.error()));
  return r;
}

// An optional record argument: a missing key or null gives none; any other
// value is converted by `read` as for take_record_arg.
template <class Reader>
auto take_optional_record_arg(const PageCall& call, std::string_view key, Reader read)
    -> Result<std::optional<std::decay_t<decltype(std::move(read(std::declval<const Json&>())).value())>>> {
  using Out = std::optional<std::decay_t<decltype(std::move(read(std::declval<const Json&>())).value())>>;
  auto found = find_arg(call, key);
  if (!found.ok()) return std::move(found).take_error();
  const Json* v = *found;
  if (v == nullptr || v->is_null()) return Out{};
  auto r = read(*v);
  if (!r.ok()) return fail(invalid_args_text(call, key, r.error()));
  return Out(std::move(r).value());
}

// A list of records, each converted by `read` (which returns Result<T>).
template <class T, class Reader>
Result<std::vector<T>> json_to_list(const Json& v, Reader read) {
  if (!v.is_array()) return fail(mismatch_invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    Result<T> r = read(e);
    if (!r.ok()) return std::move(r).take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

}  // namespace tabulane::dispatch
