#include "ai/ai_exchange.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "ai/ai_report.h"
#include "common/ascii.h"
#include "common/text_format.h"
#include "common/trim.h"
#include "common/utf8.h"
#include "net/https_client.h"

namespace tabulane::ai {
namespace {

bool is_loopback_host(std::string_view host) {
  const std::string h = common::ascii_lowercase(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  // 127.x.x.x written as four decimal numbers.
  if (h.rfind("127.", 0) != 0) return false;
  int parts = 2;  // "127" and the one after its dot
  bool digit = false;
  for (char c : h.substr(4)) {
    if (c == '.') {
      if (!digit) return false;
      ++parts;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit && parts == 4;
}

// An answer of the redirection class that reaches the reader is one the
// client did not follow.
bool is_redirect(long status) { return status >= 300 && status < 400; }

}  // namespace

bool key_may_travel_to(std::string_view endpoint) {
  std::string_view url = trim_view(endpoint);
  size_t sep = url.find("://");
  // Without a scheme the client would speak plain http.
  std::string scheme = sep == std::string_view::npos ? "http" : common::ascii_lowercase(url.substr(0, sep));
  if (scheme == "https") return true;
  if (scheme != "http") return true;  // refused by the client itself, never sent
  std::string_view rest = sep == std::string_view::npos ? url : url.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return is_loopback_host(host);
}

Status send_chat_request(const ChatExchange& exchange, const std::function<bool(std::string_view)>& on_piece,
                         const char* read_failure_template) {
  const std::string key(trim_view(exchange.key));
  if (!key.empty() && !key_may_travel_to(exchange.endpoint)) return fail(kKeyNeedsHttpsText);

  net::HttpsRequest request;
  request.method = net::HttpsMethod::post;
  request.url = exchange.endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
  request.body = exchange.body;
  request.timeout_ms = exchange.timeout_ms;
  request.connect_timeout_ms = kConnectTimeoutMs;
  request.allow_http = true;
  request.redirects = net::RedirectRules{5, {"Authorization"}};
  request.user_agent = "Tabulane";

  long status = 0;
  bool head = false;
  bool error_body_whole = true;
  std::string error_body;
  net::HttpsReceiver receiver;
  receiver.on_head = [&](long s, std::optional<uint64_t>) {
    head = true;
    status = s;
    return !is_redirect(s);  // nothing of its body is read
  };
  receiver.on_piece = [&](std::string_view piece) {
    if (status < 400) return on_piece(piece);
    if (error_body.size() + piece.size() > kMaxAnswerBytes) {
      error_body_whole = false;
      return false;
    }
    error_body.append(piece);
    return true;
  };
  auto done = net::https_request(request, receiver);
  if (!done.ok() && !head) return fail(format_template(kRequestFailedTemplate, {done.error()}));
  if (is_redirect(status)) return fail(format_template(kRedirectedTemplate, {std::to_string(status)}));
  if (status >= 400) {
    // A body that could not be read whole says nothing.
    std::string message;
    if (done.ok() && error_body_whole) message = extract_api_error_message(error_body);
    if (trim_view(message).empty()) return fail(format_template(kSilentErrorTemplate, {std::to_string(status)}));
    return fail(message);
  }
  if (!done.ok()) return fail(format_template(read_failure_template, {done.error()}));
  return {};
}

Result<std::string> fetch_chat_completion(const ChatExchange& exchange) {
  std::string body;
  bool too_long = false;
  RESULT_TRY(send_chat_request(
      exchange,
      [&](std::string_view piece) {
        if (body.size() + piece.size() > kMaxAnswerBytes) {
          too_long = true;
          return false;
        }
        body.append(piece);
        return true;
      },
      kReadFailedTemplate));
  if (too_long) return fail(format_template(kReadFailedTemplate, {kAnswerTooLongReason}));
  common::repair_utf8(body);

  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(extract_api_error_message(body));
  auto choices = doc.find("choices");
  if (choices == doc.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
    return fail(extract_api_error_message(body));
  const nlohmann::json& first = (*choices)[0];
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return fail(extract_api_error_message(body));
  auto content = message->find("content");
  if (content == message->end()) return fail(extract_api_error_message(body));
  if (content->is_string()) return content->get<std::string>();
  if (content->is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& part : *content) {
      if (!part.is_object()) continue;
      auto text = part.find("text");
      if (text == part.end() || !text->is_string()) continue;
      joined += text->get_ref<const std::string&>();
      any = true;
    }
    if (any) return joined;
  }
  return fail(extract_api_error_message(body));
}

std::string extract_api_error_message(std::string_view body) {
  const std::string text = common::to_valid_utf8(body);
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_discarded() && doc.is_object()) {
    auto error = doc.find("error");
    if (error != doc.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < 300; ++chars) {
    uint32_t cp = 0;
    size_t len = common::utf8_sequence(text, i, cp);
    i += len == 0 ? 1 : len;
  }
  return text.substr(0, i);
}

}  // namespace tabulane::ai
