// The AI assistant's commands. The two chat commands run as tasks, off the
// command thread, so the trace, session and key commands answer while a
// stream is open; the others run on the command thread.
#include "ai/ai_chat.h"
#include "ai/ai_key_store.h"
#include "ai/ai_report.h"
#include "ai/ai_sessions.h"
#include "ai/ai_trace.h"
#include "bridge/events.h"
#include "dispatch/args.h"
#include "dispatch/registry.h"
#include "dispatch/reply.h"

namespace tabulane::ai {

namespace {

using dispatch::PageCall;
using dispatch::Reply;
using dispatch::ReplyJson;
using dispatch::Responder;

constexpr const char* kStreamEvent = "ai-stream";

void ai_chat_completion_command(const PageCall& call, const Responder& respond) {
  dispatch::answer(respond, run_chat_completion(call));
}

void ai_chat_stream_command(const PageCall& call, const Responder& respond) {
  dispatch::answer(respond, run_ai_chat_stream(call, [](const std::string& fragment) {
                     bridge::emit_event(kStreamEvent, ReplyJson(fragment));
                   }));
}

void save_ai_session_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  TAKE_ARG(content, dispatch::take_string_arg(call, "content"));
  dispatch::answer(respond, save_ai_session(id, content));
}

void load_ai_session_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  auto text = load_ai_session(id);
  if (!text.ok()) return respond(Reply::failure(text.error()));
  respond(Reply::success(text->has_value() ? ReplyJson(**text) : ReplyJson(nullptr)));
}

void delete_ai_session_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(id, dispatch::take_string_arg(call, "id"));
  dispatch::answer(respond, delete_ai_session(id));
}

void list_ai_sessions_command(const PageCall&, const Responder& respond) {
  dispatch::answer(respond, list_ai_sessions());
}

void append_ai_log_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(line, dispatch::take_string_arg(call, "line"));
  if (!append_page_trace_line(line)) return respond(Reply::failure(kLogWriteFailedText));
  respond(Reply::success(nullptr));
}

void save_ai_debug_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(content, dispatch::take_string_arg(call, "content"));
  dispatch::answer(respond, save_ai_debug(content));
}

void is_debug_build_command(const PageCall&, const Responder& respond) { respond(Reply::success(false)); }

void load_ai_api_key_command(const PageCall&, const Responder& respond) {
  respond(Reply::success(ReplyJson(load_ai_api_key())));
}

void save_ai_api_key_command(const PageCall& call, const Responder& respond) {
  TAKE_ARG(key, dispatch::take_string_arg(call, "apiKey"));
  dispatch::answer(respond, save_ai_api_key(key));
}

void delete_ai_api_key_command(const PageCall&, const Responder& respond) {
  dispatch::answer(respond, delete_ai_api_key());
}

const dispatch::CommandEntry kEntries[] = {
    {"ai_chat_completion", &ai_chat_completion_command, dispatch::Runs::task},
    {"ai_chat_stream", &ai_chat_stream_command, dispatch::Runs::task},
    {"save_ai_session", &save_ai_session_command},
    {"load_ai_session", &load_ai_session_command},
    {"delete_ai_session", &delete_ai_session_command},
    {"list_ai_sessions", &list_ai_sessions_command},
    {"append_ai_log", &append_ai_log_command},
    {"save_ai_debug", &save_ai_debug_command},
    {"is_debug_build", &is_debug_build_command},
    {"load_ai_api_key", &load_ai_api_key_command},
    {"save_ai_api_key", &save_ai_api_key_command},
    {"delete_ai_api_key", &delete_ai_api_key_command},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::ai
