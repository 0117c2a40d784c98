// One call of the page to a program command, and the means to answer it once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tabulane::dispatch {

using Json = nlohmann::json;          // call bodies (key order irrelevant)
using ReplyJson = nlohmann::ordered_json;  // replies keep declaration order

// An empty reply object with room for `fields` fields: the object's list
// copies every field it holds (a file's bytes among them) each time it grows.
inline ReplyJson reply_object(size_t fields) {
  ReplyJson j = ReplyJson::object();
  j.get_ref<ReplyJson::object_t&>().reserve(fields);
  return j;
}

// The one way JSON leaves the program for the page: compact, with every
// ill-formed UTF-8 part of a text replaced by U+FFFD (the same rule as
// common::to_valid_utf8), so that no text can make writing a reply fail.
inline std::string to_json_text(const ReplyJson& value) {
  return value.dump(-1, ' ', false, ReplyJson::error_handler_t::replace);
}
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The call's body: normally one JSON value (an object of camelCase argument
// names), whose byte arrays may have come as byte frames (call_body.h); a
// raw bytes payload is possible at the transport but never sent by the page
// to a program command.
struct RawBytes {
  std::vector<uint8_t> bytes;
};
// A JSON body whose arrays and objects nest past the limit of call_body.h: it
// was never parsed. `key` is the top-level key under which the limit was
// passed (empty when the body is not an object); `where` says where:
// "recursion limit exceeded at line {} column {}".
struct NestedTooDeep {
  std::string key;
  std::string where;
};
using CallBody = std::variant<Json, RawBytes, NestedTooDeep>;

struct PageCall {
  std::string name;
  CallBody body;
};

// A byte array inside a reply, kept as bytes until a transport writes it:
// as a JSON array of numbers 0..255 (byte_array_text.h), or as the bytes
// themselves to a page that accepts byte frames (reply_text.h).
// `owner` keeps the bytes alive while `data` points into them.
struct ReplyBytes {
  std::shared_ptr<const void> owner;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// A byte array of a reply and the JSON text that follows it. `path` is where
// the array sits in the reply's value, as the JSON text of a list of its
// object keys and array positions ("[]" for a reply that is the array).
struct ReplyPiece {
  ReplyBytes bytes;
  std::string text_after;
  std::string path = "[]";
};

// The answer to one call. On failure `json` is the failure text serialised as
// one JSON string. On success the reply's JSON text is `json`, followed, for
// a reply that holds byte arrays, by each piece: its byte array written as a
// JSON array, then its text. The byte arrays are never turned into text as a
// whole: a transport writes the reply in chunks (reply_text.h), so that a
// reply of 100 MB of bytes never costs the 360 MB of its text at once.
struct Reply {
  bool ok = true;
  std::string json;
  std::vector<ReplyPiece> pieces;
  // A binary reply: `body` holds the body's bytes as they are, which the
  // transports send as application/octet-stream (the page reads them as an
  // ArrayBuffer), with no JSON text around them. The bytes stay in the
  // memory they were made in (a sheet grid is tens of megabytes).
  bool binary_body = false;
  ReplyBytes body;

  // The value's JSON text; every binary value in it (ReplyJson::binary) is
  // taken out as a byte array piece.
  static Reply success(ReplyJson value);
  static Reply success_raw(std::string json) { return Reply{true, std::move(json), {}, false, {}}; }
  // A reply that is one byte array.
  static Reply bytes(std::string bytes);
  // A reply whose body is `body` itself (binary_body).
  static Reply binary(ReplyBytes body) { return Reply{true, {}, {}, true, std::move(body)}; }
  static Reply failure(const std::string& text) { return Reply{false, to_json_text(ReplyJson(text)), {}, false, {}}; }

  // The length of the whole JSON text, and the text itself (for tests and
  // the command-line runner; transports write it in chunks instead).
  size_t text_size() const;
  std::string text() const;
  // The failure text, when ok is false (parsed back from `json`).
  std::string failure_text() const;
};

// Called exactly once per recognised call, possibly from another thread.
using Responder = std::function<void(Reply)>;

}  // namespace tabulane::dispatch
