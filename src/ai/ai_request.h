// The request of both chat commands (`AiChatRequest` with its `AiMessage`s),
// read from the call's argument `request`, and what is made of it before
// anything is sent: the endpoint address and the JSON body.
//
// Reading: an object with the keys below (other keys ignored) or an array of
// exactly the values in field order. As the JSON reader of the page's
// requests has always reported them, in the object form a value of the
// wrong kind is reported as the keys are met in ascending order, and only
// then the first missing required key, in field order. The expected forms
// are named "struct AiChatRequest", "struct AiChatRequest with 6 elements",
// "struct AiMessage" and "struct AiMessage with 2 elements".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::ai {

struct AiMessage {
  std::string role;  // sent as given: "system", "user", "assistant", ...
  std::string content;
};

struct AiChatRequest {
  std::string baseUrl;
  std::string apiKey;  // may be empty: then no Authorization header
  std::string model;   // sent untrimmed, tested for emptiness trimmed
  std::vector<AiMessage> messages;
  std::optional<double> temperature;
  std::optional<uint32_t> maxTokens;
};

// The argument `request` of `command`, or the argument error.
Result<AiChatRequest> take_ai_chat_request_arg(const dispatch::PageCall& call);

// The endpoint: the base address trimmed and without trailing "/", with
// "/chat/completions" appended unless it already ends so (exact bytes).
// Fails with "请填写模型名称。" or "消息为空。", in this order.
Result<std::string> build_chat_url(const AiChatRequest& request);

// [{"content", "role"}...] in list order.
nlohmann::json chat_messages_to_json(const std::vector<AiMessage>& messages);

// The compact body with its keys in ascending order: "max_tokens" (when
// given), "messages", "model", "stream", "temperature" (when given; an
// integral value keeps ".0", a value that is not finite is null). Fails with
// "序列化请求失败：{}" when the model or a message is not valid UTF-8.
Result<std::string> build_chat_body(const AiChatRequest& request, bool stream);

}  // namespace tabulane::ai
