// Reading a record out of JSON, the one way every family reads its records:
// from a call's argument (take_record_arg in args.h) and from a saved
// scheme file (read_text below); and reading a call's arguments into one
// record (ArgsReader, at the end).
//
// A record is described once: its name as the reader's texts give it
// ("struct SplitRequest"), the form of its array, and its fields in order,
// each with its key, the member it fills, its converter (args.h: a
// json_to_* function, list_of(), nullable(), another RecordReader) and
// whether it may be left out, in which case the member keeps the default
// the record type gives it. The one description reads both forms:
//
//   - an object: the fields by key, in field order; other keys are ignored.
//     An absent required key fails with "missing field `{key}`"; a value the
//     converter refuses, with the converter's mismatch text (null is a value:
//     the converter judges it).
//   - an array of the values in field order (fields marked by_name_only are
//     not part of it), as the record's ArrayForm says:
//       exact    one value per field, else "invalid length {n}, expected
//                {record} with {k} elements", before any value is read;
//       prefix   at least the required fields' values and at most one per
//                field, before any value is read: fewer fail as above with k
//                the number of required fields, more with "invalid length
//                {n}, expected fewer elements in array";
//       leading  the values are read in order; a required field past the end
//                fails as above (k all the fields), values past the fields
//                are ignored.
//   - anything else: "invalid type: {what}, expected {record}".
//
// A failure is the bare mismatch text; the argument readers frame it as an
// argument error, the scheme loaders as a broken file.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "dispatch/args.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

enum class ArrayForm { exact, prefix, leading };

// "invalid length {n}, expected {record} with {k} elements" ("element" for 1).
std::string invalid_length_text(size_t n, std::string_view record, size_t k);
// "invalid length {n}, expected fewer elements in array".
std::string too_many_elements_text(size_t n);

template <class T>
struct FieldSpec {
  std::string_view key;
  bool required = true;
  bool in_array = true;
  std::function<Status(T&, const Json&)> read;
};

namespace record_detail {
template <class T, class M, class Conv>
std::function<Status(T&, const Json&)> store(M T::*member, Conv conv) {
  return [member, conv = std::move(conv)](T& record, const Json& v) -> Status {
    auto got = conv(v);
    if (!got.ok()) return std::move(got).take_error();
    record.*member = std::move(got).value();
    return {};
  };
}
}  // namespace record_detail

// A field that must be present.
template <class T, class M, class Conv>
FieldSpec<T> field(std::string_view key, M T::*member, Conv conv) {
  return FieldSpec<T>{key, true, true, record_detail::store(member, std::move(conv))};
}

// A field that may be absent: the member then keeps the record's default.
template <class T, class M, class Conv>
FieldSpec<T> optional_field(std::string_view key, M T::*member, Conv conv) {
  return FieldSpec<T>{key, false, true, record_detail::store(member, std::move(conv))};
}

// A field only the object form carries; the array form has no place for it.
template <class T>
FieldSpec<T> by_name_only(FieldSpec<T> f) {
  f.in_array = false;
  return f;
}

// A converter for a value that may be null: null gives none.
template <class Conv>
auto nullable(Conv conv) {
  return [conv = std::move(conv)](const Json& v) {
    using Inner = std::decay_t<decltype(std::move(conv(v)).value())>;
    using Out = Result<std::optional<Inner>>;
    if (v.is_null()) return Out(std::optional<Inner>());
    auto got = conv(v);
    if (!got.ok()) return Out(std::move(got).take_error());
    return Out(std::optional<Inner>(std::move(got).value()));
  };
}

// A converter for a list whose elements `conv` reads ("a sequence").
template <class Conv>
auto list_of(Conv conv) {
  return [conv = std::move(conv)](const Json& v) {
    using Elem = std::decay_t<decltype(std::move(conv(v)).value())>;
    return json_to_list<Elem>(v, conv);
  };
}

// Where a record read from a file's text refuses a key given twice.
enum class Duplicates {
  anywhere,    // in any object of the text
  own_fields,  // one of the record's own keys, twice among the objects of the first level
};

// Parses a saved record's text. Fails with "duplicate field `{key}`" for the
// first key given twice where `rule` looks (`fields`: the record's own keys),
// and, for text that is not JSON, with `invalid_text` when it is given, else
// with the parser's own message (where, and what it expected). A number past
// the range of a double is not a parse error: its exception goes up to the
// caller.
Result<Json> parse_record_text(std::string_view text, std::string_view invalid_text, Duplicates rule,
                               const std::vector<std::string_view>& fields);

// `name` (and the fields' keys) must outlive the reader: literals.
template <class T>
class RecordReader {
 public:
  RecordReader(std::string_view name, ArrayForm form, std::initializer_list<FieldSpec<T>> fields)
      : name_(name), form_(form), fields_(fields) {}

  // The same fields under another record name (one record type that the
  // texts name differently where it is read).
  RecordReader renamed(std::string_view name) const {
    RecordReader copy = *this;
    copy.name_ = name;
    return copy;
  }

  std::string_view name() const { return name_; }

  Result<T> read(const Json& v) const {
    T record{};
    if (v.is_array()) {
      RESULT_TRY(read_array(record, v));
      return record;
    }
    if (!v.is_object()) return fail(mismatch_invalid_type(v, name_));
    for (const FieldSpec<T>& f : fields_) {
      auto it = v.find(f.key);
      if (it == v.end()) {
        if (f.required) return fail("missing field `" + std::string(f.key) + "`");
        continue;
      }
      RESULT_TRY(f.read(record, *it));
    }
    return record;
  }

  // A converter, for json_to_list, list_of, take_record_arg and fields.
  Result<T> operator()(const Json& v) const { return read(v); }

  // The record from a saved file's text (parse_record_text, then read).
  Result<T> read_text(std::string_view text, std::string_view invalid_text = {},
                      Duplicates rule = Duplicates::anywhere) const {
    std::vector<std::string_view> keys;
    for (const FieldSpec<T>& f : fields_) keys.push_back(f.key);
    RESULT_ASSIGN_OR_RETURN(Json v, parse_record_text(text, invalid_text, rule, keys));
    return read(v);
  }

 private:
  Status read_array(T& record, const Json& v) const {
    std::vector<const FieldSpec<T>*> positional;
    size_t required = 0;
    for (const FieldSpec<T>& f : fields_) {
      if (!f.in_array) continue;
      positional.push_back(&f);
      if (f.required) ++required;
    }
    const size_t n = v.size();
    if (form_ == ArrayForm::exact && n != positional.size())
      return fail(invalid_length_text(n, name_, positional.size()));
    if (form_ == ArrayForm::prefix) {
      if (n < required) return fail(invalid_length_text(n, name_, required));
      if (n > positional.size()) return fail(too_many_elements_text(n));
    }
    for (size_t i = 0; i < positional.size(); ++i) {
      if (i >= n) {
        if (positional[i]->required) return fail(invalid_length_text(n, name_, positional.size()));
        continue;
      }
      RESULT_TRY(positional[i]->read(record, v[i]));
    }
    return {};
  }

  std::string_view name_;
  ArrayForm form_;
  std::vector<FieldSpec<T>> fields_;
};

// The arguments of one call read into one record, described the same way:
// each argument's key, the member it fills and the taker of its kind
// (args.h: take_string_arg, take_u32_arg, ..., or record_arg()). They are
// read in the order given; the first that fails gives the call's failure
// and the later ones are not read.
template <class T>
struct ArgSpec {
  std::string_view key;
  std::function<Status(T&, const PageCall&)> read;
};

template <class T, class M, class Take>
ArgSpec<T> arg(std::string_view key, M T::*member, Take take) {
  return ArgSpec<T>{key, [key, member, take = std::move(take)](T& args, const PageCall& call) -> Status {
                      auto got = take(call, key);
                      if (!got.ok()) return std::move(got).take_error();
                      args.*member = std::move(got).value();
                      return {};
                    }};
}

// The taker of a record argument read by `read` (take_record_arg).
template <class Reader>
auto record_arg(Reader read) {
  return [read = std::move(read)](const PageCall& call, std::string_view key) {
    return take_record_arg(call, key, read);
  };
}

template <class T>
class ArgsReader {
 public:
  ArgsReader(std::initializer_list<ArgSpec<T>> args) : args_(args) {}

  Result<T> read(const PageCall& call) const {
    T args{};
    for (const ArgSpec<T>& a : args_) RESULT_TRY(a.read(args, call));
    return args;
  }

 private:
  std::vector<ArgSpec<T>> args_;
};

}  // namespace tabulane::dispatch
