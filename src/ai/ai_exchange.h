// One exchange with the chat-completions service: the HTTP request, its
// failures, and the reading of a plain (one-document) answer.
//
// The client, built afresh for each exchange (net/https_client.h): POST with
// "Content-Type: application/json" and, when the trimmed key is not empty,
// "Authorization: Bearer {key}"; a 30 s connect time-out and an overall one
// for the whole exchange; no proxy, whatever the environment says; https
// with the server's certificate verified against the system's authorities,
// or plain http; at most 5 redirects (301/302/303 followed with a GET
// without body, 307/308 not followed for a POST), the "Authorization" header
// never carried to a redirect's target.
//
// A non-empty key is sent only over https or to this computer (127.0.0.0/8,
// ::1, localhost): any other address refuses the exchange before it starts
// with kKeyNeedsHttpsText.
//
// Failures: "请求失败：{}" when no answer came (the client's text); the
// service's own message (extract_api_error_message) for a status of 400 or
// more, or kSilentErrorTemplate naming the status when the body gives none;
// kRedirectedTemplate naming the status for a redirect that was not followed
// (a status of 300 to 399 as the final answer; its body is not read);
// `read_failure_template` ("读取响应失败：{}", "读取响应流失败：{}") when the
// answer broke off after its head.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::ai {

inline constexpr uint64_t kPlainTimeoutMs = 120'000;
inline constexpr uint64_t kStreamTimeoutMs = 300'000;
inline constexpr uint64_t kConnectTimeoutMs = 30'000;
inline constexpr size_t kMaxAnswerBytes = size_t{10} << 20;  // a whole answer or error body

struct ChatExchange {
  std::string endpoint;
  std::string key;  // untrimmed, as the page sent it
  std::string body;
  uint64_t timeout_ms = kPlainTimeoutMs;
};

// Whether a key may go to `endpoint`: https, or plain http to this computer.
bool key_may_travel_to(std::string_view endpoint);

// Sends the exchange; the body of an answer below 400 goes to `on_piece` as
// it arrives (returning false ends the exchange, no failure then).
Status send_chat_request(const ChatExchange& exchange, const std::function<bool(std::string_view)>& on_piece,
                         const char* read_failure_template);

// The answer's text of a plain exchange: choices[0].message.content, a text,
// or the "text" parts of a content list joined. Otherwise the failure.
Result<std::string> fetch_chat_completion(const ChatExchange& exchange);

// The message of the service's {"error": {"message": text}}, exactly; else
// the body's first 300 characters.
std::string extract_api_error_message(std::string_view body);

}  // namespace tabulane::ai
