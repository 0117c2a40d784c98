// The two chat commands' work: `ai_chat_completion` (one plain answer) and
// `ai_chat_stream` (an event stream whose fragments go to the page as they
// arrive, the reply their concatenation). Both run as tasks, off the command
// thread, and hold their thread for the whole exchange.
//
// One call: the argument `request` (its failure ends the call, no trace
// line), the endpoint and the body, the start trace line, the exchange, the
// done trace line (with the answer's length in bytes, 0 on failure), then
// the answer. Every failure text leaves with the key masked.
#pragma once

#include <functional>
#include <string>

#include "ai/ai_exchange.h"
#include "common/result.h"
#include "dispatch/page_call.h"

namespace tabulane::ai {

// Sends one fragment to the page ("ai-stream").
using FragmentEmitter = std::function<void(const std::string& fragment)>;

// The streamed exchange: every fragment emitted in order, a trace line at
// every 50th and one at the end; the answer, or "读取响应流失败：{}" when the
// stream broke off or passed a bound of sse_chat_reader.h (the fragments
// already sent stay sent).
Result<std::string> stream_chat_completion(const ChatExchange& exchange, const FragmentEmitter& emit);

Result<std::string> run_chat_completion(const dispatch::PageCall& call);
Result<std::string> run_ai_chat_stream(const dispatch::PageCall& call, const FragmentEmitter& emit);

}  // namespace tabulane::ai
