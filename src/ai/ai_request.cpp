/*
 * Reads a chat request out of the page's JSON and makes the endpoint address and the JSON body
 * from it. Tables of Field entries drive the reading: read_struct walks a table, and each entry's
 * closure converts one value and stores it in its member. build_chat_url also refuses an empty
 * model or message list; build_chat_body repeats neither check, so a caller must have passed the
 * first before relying on the second.
 */
#include "ai/ai_request.h"

#include <cmath>
#include <functional>

#include "ai/ai_report.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "dispatch/args.h"
#include "dispatch/record.h"

namespace tabulane::ai {
namespace {

using dispatch::Json;

template <class T>
struct Field {
  const char* key;
  bool required;
  std::function<Status(T&, const Json&)> read;
};

// One record of `fields`: the array form needs exactly one value per field;
// the object form reads the keys it knows in the object's (ascending) order
// and reports a missing required key only after every present one was read.
template <class T>
Result<T> read_struct(const Json& v, const char* name, const std::vector<Field<T>>& fields) {
  // Value-initialised, so an optional field whose key is absent stays unset.
  T record{};
  if (v.is_array()) {
    // The array form has no optional fields: an AiChatRequest takes six values, and five are
    // refused even if only maxTokens is left out.
    if (v.size() != fields.size()) return fail(dispatch::invalid_length_text(v.size(), name, fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) RESULT_TRY(fields[i].read(record, v[i]));
    return record;
  }
  if (!v.is_object()) return fail(dispatch::mismatch_invalid_type(v, name));
  // Errors follow key order here: {"model": 5} fails on the kind of model, although baseUrl is
  // missing too.
  for (const auto& [key, value] : v.items()) {
    for (const Field<T>& f : fields)
      if (key == f.key) RESULT_TRY(f.read(record, value));
  }
  for (const Field<T>& f : fields)
    if (f.required && !v.contains(f.key)) return fail(std::string("missing field `") + f.key + "`");
  return record;
}

// Binds a key to a member through a converter. When the conversion fails, its error is passed on
// as it is and the member is left untouched.
template <class T, class M, class Conv>
Field<T> field(const char* key, bool required, M T::*member, Conv conv) {
  return Field<T>{key, required, [member, conv](T& r, const Json& v) -> Status {
                    auto got = conv(v);
                    if (!got.ok()) return std::move(got).take_error();
                    r.*member = std::move(got).value();
                    return {};
                  }};
}

Result<AiMessage> read_message(const Json& v) {
  static const std::vector<Field<AiMessage>> fields = {
      field("role", true, &AiMessage::role, dispatch::json_to_string),
      field("content", true, &AiMessage::content, dispatch::json_to_string),
  };
  return read_struct(v, "struct AiMessage", fields);
}

Result<AiChatRequest> read_request(const Json& v) {
  // The order of this table is part of the format: it gives each value's place in the array form
  // and decides which missing key is named first.
  static const std::vector<Field<AiChatRequest>> fields = {
      field("baseUrl", true, &AiChatRequest::baseUrl, dispatch::json_to_string),
      field("apiKey", true, &AiChatRequest::apiKey, dispatch::json_to_string),
      field("model", true, &AiChatRequest::model, dispatch::json_to_string),
      field("messages", true, &AiChatRequest::messages, dispatch::list_of(read_message)),
      field("temperature", false, &AiChatRequest::temperature, dispatch::nullable(dispatch::json_to_f64)),
      field("maxTokens", false, &AiChatRequest::maxTokens, dispatch::nullable(dispatch::json_to_u32)),
  };
  return read_struct(v, "struct AiChatRequest", fields);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

Result<AiChatRequest> take_ai_chat_request_arg(const dispatch::PageCall& call) {
  return dispatch::take_record_arg(call, "request", read_request);
}

Result<std::string> build_chat_url(const AiChatRequest& request) {
  // "/v1//" and "/v1" both end as "/v1/chat/completions", and a base that already ends so, with or
  // without a closing "/", gets nothing appended.
  std::string_view base = trim_view(request.baseUrl);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string endpoint(base);
  if (!ends_with(base, kChatPath)) endpoint += kChatPath;
  if (trim_view(request.model).empty()) return fail(kNoModelText);
  if (request.messages.empty()) return fail(kNoMessagesText);
  return endpoint;
}

nlohmann::json chat_messages_to_json(const std::vector<AiMessage>& messages) {
  // Created as an array explicitly, so that no messages give [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const AiMessage& m : messages) out.push_back({{"role", m.role}, {"content", m.content}});
  return out;
}

Result<std::string> build_chat_body(const AiChatRequest& request, bool stream) {
  // nlohmann::json keeps an object's keys sorted, which is the order the
  // body has always had on the wire.
  // The writer takes only valid UTF-8 texts; an argument read from the page
  // is one, a request made otherwise may not be.
  bool valid = common::is_valid_utf8(request.model);
  for (const AiMessage& m : request.messages)
    valid = valid && common::is_valid_utf8(m.role) && common::is_valid_utf8(m.content);
  // Checked beforehand because dump() in its default mode throws on invalid UTF-8; this way the
  // caller gets an ordinary failure.
  if (!valid) return fail(format_template(kSerializeFailedTemplate, {kBodyNotUtf8Reason}));
  nlohmann::json body = nlohmann::json::object();
  body["model"] = request.model;
  body["messages"] = chat_messages_to_json(request.messages);
  body["stream"] = stream;
  if (request.temperature) {
    // An absent temperature leaves the key out of the body, while NaN or an infinity, which JSON
    // cannot express, is sent as null.
    if (std::isfinite(*request.temperature)) body["temperature"] = *request.temperature;
    else body["temperature"] = nullptr;
  }
  if (request.maxTokens) body["max_tokens"] = *request.maxTokens;
  return body.dump();
}

}  // namespace tabulane::ai
