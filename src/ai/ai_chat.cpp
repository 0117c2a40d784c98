#include "ai/ai_chat.h"

#include "ai/ai_key_scrub.h"
#include "ai/ai_report.h"
#include "ai/ai_request.h"
#include "ai/ai_trace.h"
#include "ai/sse_chat_reader.h"
#include "common/text_format.h"

namespace tabulane::ai {
namespace {

struct ChatKind {
  const char* name;
  bool stream;
  uint64_t timeout_ms;
  const char* done_template;
};

constexpr ChatKind kPlain{"ai_chat_completion", false, kPlainTimeoutMs, "ai_chat_completion done len={}"};
constexpr ChatKind kStream{"ai_chat_stream", true, kStreamTimeoutMs, "ai_chat_stream done ok len={}"};

Result<std::string> run_chat(const dispatch::PageCall& call, const ChatKind& kind, const FragmentEmitter* emit) {
  RESULT_ASSIGN_OR_RETURN(AiChatRequest request, take_ai_chat_request_arg(call));
  remember_api_key(request.apiKey);
  auto scrubbed = [&](Result<std::string> r) -> Result<std::string> {
    if (r.ok()) return r;
    return fail(scrub_api_keys(r.error(), request.apiKey));
  };
  auto endpoint = build_chat_url(request);
  if (!endpoint.ok()) return scrubbed(std::move(endpoint));
  ChatExchange exchange;
  exchange.endpoint = std::move(endpoint).value();
  auto body = build_chat_body(request, kind.stream);
  if (!body.ok()) return scrubbed(std::move(body));
  exchange.body = std::move(body).value();
  exchange.key = request.apiKey;
  exchange.timeout_ms = kind.timeout_ms;
  write_ai_debug_log(format_template(std::string(kind.name) + " start model={} msgs={}",
                                     {request.model, std::to_string(request.messages.size())}));
  Result<std::string> answer = kind.stream ? stream_chat_completion(exchange, *emit) : fetch_chat_completion(exchange);
  write_ai_debug_log(format_template(kind.done_template, {std::to_string(answer.ok() ? answer->size() : 0)}));
  return scrubbed(std::move(answer));
}

}  // namespace

Result<std::string> stream_chat_completion(const ChatExchange& exchange, const FragmentEmitter& emit) {
  SseChatReader reader([&](const std::string& fragment, uint64_t count, size_t answer_bytes) {
    emit(fragment);
    if (count % 50 == 0)
      write_ai_debug_log(
          format_template("ai_stream emit {} len={}", {std::to_string(count), std::to_string(answer_bytes)}));
  });
  RESULT_TRY(send_chat_request(
      exchange,
      [&](std::string_view piece) { return reader.feed(piece); }, kStreamReadFailedTemplate));
  if (!reader.overflow().empty()) return fail(format_template(kStreamReadFailedTemplate, {reader.overflow()}));
  write_ai_debug_log(format_template("ai_stream done emit_cnt={} total_len={}",
                                     {std::to_string(reader.count()), std::to_string(reader.answer().size())}));
  return reader.answer();
}

Result<std::string> run_chat_completion(const dispatch::PageCall& call) { return run_chat(call, kPlain, nullptr); }

Result<std::string> run_ai_chat_stream(const dispatch::PageCall& call, const FragmentEmitter& emit) {
  return run_chat(call, kStream, &emit);
}

}  // namespace tabulane::ai
