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
//       bounded  as leading, but more values than fields fail, before any
//                value is read, as for prefix.
//   - anything else: "invalid type: {what}, expected {record}".
//
// A failure is the bare mismatch text; the argument readers frame it as an
// argument error, the scheme loaders as a broken file.
//
// read_located_text reads a saved file's text the same way, with what only a
// text can carry: the object's keys in document order (the first failure in
// the document is the one reported), an own key given twice refused with
// "duplicate field `{key}`" (a map member given twice, which no record
// reads, takes the later value), values past a bounded array's fields
// refused as "trailing characters", and every failure completed with " at
// line {} column {}": the end of the value that failed, the closing bracket
// of a record missing a field, the key given twice, the first extra value.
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
#include "dispatch/located_json.h"
#include "dispatch/page_call.h"

namespace tabulane::dispatch {

enum class ArrayForm { exact, prefix, leading, bounded };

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

// The text a record is being read from (read_located_text), and where its
// first failure stood; the innermost reader that fails notes the place.
struct TextReading {
  const LocatedText* located = nullptr;
  bool noted = false;
  TextPos site;
};
inline thread_local TextReading* current_text = nullptr;

inline const LocatedNode* located_node(const Json& v) {
  return current_text ? current_text->located->node_of(v) : nullptr;
}
inline void note_place(TextPos pos) {
  if (current_text && !current_text->noted) {
    current_text->noted = true;
    current_text->site = pos;
  }
}
// The end of `v` as the place of a failure.
inline void note_value(const Json& v) {
  if (const LocatedNode* n = located_node(v)) note_place(n->end);
}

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
    return json_to_list<Elem>(v, [&conv](const Json& e) {
      auto got = conv(e);
      if (!got.ok()) record_detail::note_value(e);
      return got;
    });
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

  // The record from a saved file's text, with places (see the top).
  Result<T> read_located_text(std::string_view text) const {
    RESULT_ASSIGN_OR_RETURN(std::unique_ptr<LocatedText> located, parse_located_json(text));
    record_detail::TextReading reading{located.get(), false, {}};
    record_detail::TextReading* outer = std::exchange(record_detail::current_text, &reading);
    Result<T> got = read(located->value());
    record_detail::current_text = outer;
    if (!got.ok()) return fail(got.error() + at_text(reading.noted ? reading.site : located->text_end));
    return got;
  }

  Result<T> read(const Json& v) const {
    T record{};
    if (v.is_array()) {
      if (Status st = read_array(record, v); !st.ok()) {
        record_detail::note_value(v);
        return std::move(st).take_error();
      }
      return record;
    }
    if (!v.is_object()) {
      record_detail::note_value(v);
      return fail(mismatch_invalid_type(v, name_));
    }
    if (const LocatedNode* node = record_detail::located_node(v)) {
      RESULT_TRY(read_members(record, v, *node));
      return record;
    }
    for (const FieldSpec<T>& f : fields_) {
      auto it = v.find(f.key);
      if (it == v.end()) {
        if (f.required) {
          record_detail::note_value(v);
          return fail("missing field `" + std::string(f.key) + "`");
        }
        continue;
      }
      if (Status st = f.read(record, *it); !st.ok()) {
        record_detail::note_value(*it);
        return std::move(st).take_error();
      }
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
    if (form_ == ArrayForm::prefix && n < required) return fail(invalid_length_text(n, name_, required));
    if ((form_ == ArrayForm::prefix || form_ == ArrayForm::bounded) && n > positional.size()) {
      if (const LocatedNode* node = record_detail::located_node(v); node && node->members.size() == n) {
        record_detail::note_place(node->members[positional.size()].start);
        return fail("trailing characters");
      }
      return fail(too_many_elements_text(n));
    }
    for (size_t i = 0; i < positional.size(); ++i) {
      if (i >= n) {
        if (positional[i]->required) return fail(invalid_length_text(n, name_, positional.size()));
        continue;
      }
      if (Status st = positional[i]->read(record, v[i]); !st.ok()) {
        record_detail::note_value(v[i]);
        return st;
      }
    }
    return {};
  }

  // An object of a file's text: its keys in document order.
  Status read_members(T& record, const Json& v, const LocatedNode& node) const {
    std::vector<bool> seen(fields_.size(), false);
    for (size_t k = 0; k < node.keys.size(); ++k) {
      for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].key != node.keys[k]) continue;
        if (seen[i]) {
          record_detail::note_place(node.key_ends[k]);
          return fail("duplicate field `" + node.keys[k] + "`");
        }
        seen[i] = true;
        const Json& member = v.at(node.keys[k]);
        if (Status st = fields_[i].read(record, member); !st.ok()) {
          record_detail::note_value(member);
          return st;
        }
        break;
      }
    }
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!seen[i] && fields_[i].required) {
        record_detail::note_place(node.end);
        return fail("missing field `" + std::string(fields_[i].key) + "`");
      }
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
