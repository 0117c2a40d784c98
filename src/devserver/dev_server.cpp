#include "devserver/dev_server.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "assets/embedded_page_assets.h"
#include "assets/page_assets.h"
#include "bridge/bridge.h"
#include "bridge/events.h"
#include "bridge/invoke_key.h"
#include "common/text_format.h"
#include "devserver/bootstrap_script.h"
#include "devserver/connection_drop.h"
#include "devserver/event_stream.h"
#include "devserver/test_hooks.h"
#include "dispatch/barrier.h"
#include "dispatch/call_body.h"
#include "dispatch/reply_text.h"
#include "dispatch/registry.h"
#include "dispatch/reply_text.h"

namespace tabulane::devserver {

namespace {

using dispatch::Json;
using dispatch::Reply;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char* kKeyHeader = "X-Tabulane-Key";
constexpr const char* kDragDropEvent = "drag-drop";
constexpr const char* kJsonType = "application/json; charset=utf-8";
// A reply is written to the connection in pieces of this size.
constexpr size_t kReplyChunk = 256 * 1024;
// Calls with a wrong key held unanswered at once; the oldest is let go (its
// connection shut) when another arrives.
constexpr size_t kMaxHeldCalls = 8;

// A page file as served: its text, and the program's own Brotli stream of
// that same text where the file is served unchanged (empty otherwise).
struct Asset {
  std::string content_type;
  std::string body;
  std::string_view brotli;
};

// The HTTP library compresses every text body it sends, per request, at
// Brotli's highest quality: for the page's script that is seconds of CPU on
// each page load, which every browser test pays again on every reload. Files
// go out through a sized content provider instead, which the library sends
// as it is: the stored Brotli stream when the browser takes it, else the
// text.
void send_unchanged(httplib::Response& res, std::string_view bytes, const std::string& content_type) {
  res.set_content_provider(bytes.size(), content_type, [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(bytes.data() + offset, length);
  });
}

// Whether an Accept-Encoding header lists "br" without refusing it by q=0.
bool accepts_brotli(std::string_view header) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
    size_t semi = item.find(';');
    std::string_view token = trim(item.substr(0, semi));
    if (token.size() != 2 || std::tolower(static_cast<unsigned char>(token[0])) != 'b' ||
        std::tolower(static_cast<unsigned char>(token[1])) != 'r')
      continue;
    if (semi == std::string_view::npos) return true;
    std::string_view param = trim(item.substr(semi + 1));
    if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return true;
    std::string_view q = trim(param.substr(2));
    return q.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

// Which checks a request's head must pass.
enum class Gate {
  host,          // the page's files: this server's Host
  key,           // event stream and test controls: also the key, and the page's Origin when one is sent
  call,          // page calls: also the key, and the page's Origin always
};

Gate gate_of(const httplib::Request& req) {
  const std::string& p = req.path;
  if (p.rfind("/ipc/", 0) == 0 && req.method == "POST") return Gate::call;
  if (p == "/events" || p.rfind("/__test__/", 0) == 0) return Gate::key;
  return Gate::host;
}

// Content-Length when the head has a well-formed one.
std::optional<uint64_t> content_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string v = req.get_header_value("Content-Length");
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  errno = 0;
  unsigned long long n = std::strtoull(v.c_str(), nullptr, 10);
  if (errno == ERANGE) return UINT64_MAX;
  return n;
}

void answer_json(httplib::Response& res, int status, const std::string& json_text) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json_text, kJsonType);
}

void answer_failure(httplib::Response& res, int status, const std::string& text) {
  answer_json(res, status, Reply::failure(text).json);
}

// A reply of any size: a reply without byte arrays is sent as it is; one
// with byte arrays is written a chunk at a time as the connection takes it,
// so that its whole text never exists: as frames when the caller accepts
// them (frames.h), else as JSON text.
void answer_reply(httplib::Response& res, Reply reply, bool frames) {
  const int status = reply.ok ? 200 : 400;
  if (frames && dispatch::frames_apply(reply)) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    auto reader = std::make_shared<dispatch::FramesReader>(std::move(reply));
    res.set_content_provider(reader->size(), dispatch::kFramesType,
                             [reader](size_t, size_t length, httplib::DataSink& sink) {
                               std::string chunk(std::min(std::max<size_t>(length, 1), kReplyChunk), '\0');
                               const size_t n = reader->read(chunk.data(), chunk.size());
                               return n > 0 && sink.write(chunk.data(), n);
                             });
    return;
  }
  if (reply.binary_body) {
    // Written from the reply's own bytes as the connection takes them, never
    // copied whole first (a sheet grid is tens of megabytes).
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    const dispatch::ReplyBytes body = std::move(reply.body);
    res.set_content_provider(body.size, "application/octet-stream",
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(reinterpret_cast<const char*>(body.data) + offset, length);
                             });
    return;
  }
  if (reply.pieces.empty()) return answer_json(res, status, reply.json);
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  auto reader = std::make_shared<dispatch::ReplyTextReader>(std::move(reply));
  const size_t size = reader->size();
  res.set_content_provider(size, kJsonType, [reader](size_t, size_t length, httplib::DataSink& sink) {
    std::string chunk(std::max(std::min(length, kReplyChunk), dispatch::ReplyTextReader::kMinChunk), '\0');
    const size_t n = reader->read(chunk.data(), chunk.size());
    return n > 0 && sink.write(chunk.data(), n);
  });
}

// A refusal sent from the head alone (or from part of the body): whatever of
// the body is unread goes with the connection, which serves one request only.
void refuse(httplib::Response& res, int status, const std::string& text) { answer_failure(res, status, text); }

}  // namespace

std::string wait_exceeded_text(const std::string& name, std::chrono::milliseconds wait) {
  const long long ms = wait.count();
  const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
  return format_template("调用 {} 在 {}内没有完成，已停止等待。", {name, span});
}

std::string body_too_large_text(size_t cap) {
  return format_template("调用的内容过大：超过 {} 字节的上限。", {std::to_string(cap)});
}

struct DevServer::State {
  State(std::string invoke_key, DevServerOptions opts)
      : key(std::move(invoke_key)),
        options(opts),
        context(app::build_app_context(assets::make_embedded_page_assets())),
        bridge(key, context, operations) {
    hooks.set_wait_limit(options.call_wait);
    auto up = updater::make_configured_updater(context, options.install_target, options.updater);
    if (up.ok()) operations.set_updater(std::move(up).value());
    else setup_error = up.error();
    if (options.on_restart) operations.set_on_restart(options.on_restart);
  }

  std::string setup_error;

  std::string key;
  DevServerOptions options;
  int port = -1;
  httplib::Server http;
  EventStream events;
  TestHooks hooks;
  app::AppContext context;
  TestShellOperations operations{hooks,
                                 [this](const std::string& name) { return wait_exceeded_text(name, options.call_wait); },
                                 context.config.windows.empty() ? app::WindowSettings{} : context.config.windows.front()};
  bridge::Bridge bridge;
  std::map<std::string, Asset, std::less<>> assets;
  std::atomic<bool> stopping{false};
  std::mutex held_mu;
  std::condition_variable held_cv;
  std::deque<uint64_t> held;
  uint64_t next_held = 0;

  bool host_ok(const httplib::Request& req) const {
    const std::string host = req.get_header_value("Host");
    const std::string port_text = ":" + std::to_string(port);
    return host == "127.0.0.1" + port_text || host == "localhost" + port_text;
  }

  // The page's own origin; `required` for calls, which a browser always
  // sends with an Origin.
  bool origin_ok(const httplib::Request& req, bool required) const {
    if (!req.has_header("Origin")) return !required;
    const std::string origin = req.get_header_value("Origin");
    const std::string port_text = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + port_text || origin == "http://localhost" + port_text;
  }

  std::string given_key(const httplib::Request& req) const {
    return req.path == "/events" ? req.get_param_value("key") : req.get_header_value(kKeyHeader);
  }

  // Runs on each request's head, before routing and before its body is read.
  HandlerResponse check_head(const httplib::Request& req, httplib::Response& res) {
    const Gate gate = gate_of(req);
    if (!host_ok(req) || (gate != Gate::host && !origin_ok(req, gate == Gate::call))) {
      refuse(res, 403, "forbidden");
      return HandlerResponse::Handled;
    }
    // A page call's key is checked under the lock of the held calls, so
    // calls with a wrong key are held in the order their drop is logged:
    // the oldest let go is always the first dropped.
    std::unique_lock held_lock(held_mu, std::defer_lock);
    if (gate == Gate::call) held_lock.lock();
    if (gate != Gate::host && !bridge.key_accepted(given_key(req))) {
      // A page call is held unanswered, as the desktop program holds it; an
      // event stream or test control is shut at once.
      if (gate == Gate::call) {
        hold_unanswered(held_lock);
        held_lock.unlock();
      }
      drop_connection(req);
      res.status = 403;  // goes nowhere: the connection is shut
      return HandlerResponse::Handled;
    }
    if (held_lock.owns_lock()) held_lock.unlock();
    if (auto length = content_length(req); length && *length > options.max_body_bytes) {
      refuse(res, 413, body_too_large_text(options.max_body_bytes));
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  // Waits, answering nothing, until stop() or until kMaxHeldCalls later
  // calls with a wrong key have come. `lock` holds held_mu.
  void hold_unanswered(std::unique_lock<std::mutex>& lock) {
    const uint64_t id = next_held++;
    held.push_back(id);
    if (held.size() > kMaxHeldCalls) {
      held.pop_front();
      held_cv.notify_all();
    }
    held_cv.wait(lock, [&] { return stopping || std::find(held.begin(), held.end(), id) == held.end(); });
    held.erase(std::remove(held.begin(), held.end(), id), held.end());
  }

  void release_held() {
    std::lock_guard lock(held_mu);
    held.clear();
    held_cv.notify_all();
  }

  // The body, read through the route's content reader up to the cap;
  // answers the request itself (413, 400) and gives none when it cannot.
  std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader) {
    std::string body;
    if (auto length = content_length(req)) body.reserve(static_cast<size_t>(*length));
    bool too_large = false;
    bool read = reader([&](const char* data, size_t n) {
      if (n > options.max_body_bytes - body.size()) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (too_large) {
      refuse(res, 413, body_too_large_text(options.max_body_bytes));
      return std::nullopt;
    }
    if (!read) {
      refuse(res, 400, "the call's body could not be read");
      return std::nullopt;
    }
    return body;
  }

  void load_assets() {
    for (const std::string& path : context.assets->paths()) {
      auto file = context.assets->lookup(path);
      if (!file) {
        std::fprintf(stderr, "tabulane-devserver: the embedded page has a corrupt %s\n", path.c_str());
        continue;
      }
      if (path == "/index.html") {
        const std::string tag = std::string("<script src=\"") + kBootstrapScriptPath + "\"></script>\n";
        auto head_end = file->bytes.find("</head>");
        file->bytes.insert(head_end == std::string::npos ? 0 : head_end, tag);
      }
      const assets::PageAsset* stored = path == "/index.html" ? nullptr : assets::find_page_asset(path);
      std::string_view brotli = stored ? std::string_view(reinterpret_cast<const char*>(stored->data), stored->size)
                                       : std::string_view{};
      assets[path] = Asset{file->content_type, std::move(file->bytes), brotli};
    }
    assets[kBootstrapScriptPath] = Asset{"text/javascript; charset=utf-8", bootstrap_script(), {}};
  }

  void serve_file(const httplib::Request& req, httplib::Response& res) {
    std::string path = req.path == "/" ? "/index.html" : req.path;
    auto it = assets.find(path);
    if (it == assets.end()) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    const Asset& asset = it->second;
    if (!asset.brotli.empty() && accepts_brotli(req.get_header_value("Accept-Encoding"))) {
      res.set_header("Content-Encoding", "br");
      res.set_header("Vary", "Accept-Encoding");
      send_unchanged(res, asset.brotli, asset.content_type);
    } else {
      send_unchanged(res, asset.body, asset.content_type);
    }
  }

  // Host, Origin and key were checked from the head (check_head); the bridge
  // checks the key once more. The body is read as it arrives: a command's
  // byte array straight into bytes (call_body.h), never held as text.
  void serve_call(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    bridge::IncomingCall call;
    call.name = req.matches[1];
    call.key = req.get_header_value(kKeyHeader);
    const std::string content_type = req.get_header_value("Content-Type");
    const bool raw = content_type == "application/octet-stream";
    const bool framed = content_type == dispatch::kFramesType;
    const bool shell_operation = call.name.rfind("plugin:", 0) == 0;
    dispatch::CallBodyReader body_reader =
        shell_operation ? dispatch::CallBodyReader()
                        : dispatch::CallBodyReader(dispatch::byte_array_key(call.name), dispatch::kMaxNesting,
                                                   dispatch::text_rows_key(call.name));
    std::vector<uint8_t> raw_bytes;
    std::string framed_body;
    const auto length = content_length(req);
    if (length && framed) framed_body.reserve(static_cast<size_t>(*length));
    else if (length) body_reader.expect_length(static_cast<size_t>(*length));
    size_t received = 0;
    bool too_large = false;
    bool read = reader([&](const char* data, size_t n) {
      if (n > options.max_body_bytes - received) {
        too_large = true;
        return false;
      }
      received += n;
      if (raw) raw_bytes.insert(raw_bytes.end(), data, data + n);
      else if (framed) framed_body.append(data, n);
      else body_reader.feed(std::string_view(data, n));
      return true;
    });
    if (too_large) return refuse(res, 413, body_too_large_text(options.max_body_bytes));
    if (!read) return refuse(res, 400, "the call's body could not be read");
    if (raw) {
      call.body = dispatch::RawBytes{std::move(raw_bytes)};
    } else if (framed) {
      auto body = shell_operation ? dispatch::read_framed_body(framed_body)
                                  : dispatch::read_framed_body(framed_body, dispatch::byte_array_key(call.name),
                                                               dispatch::text_rows_key(call.name));
      if (!body.ok()) return answer_failure(res, 400, body.error());
      call.body = std::move(body).value();
    } else {
      auto body = body_reader.finish();
      if (!body.ok()) return answer_failure(res, 400, body.error());
      call.body = std::move(body).value();
    }
    auto promise = std::make_shared<std::promise<Reply>>();
    auto answered = promise->get_future();
    auto respond = [promise](Reply r) { promise->set_value(std::move(r)); };
    const std::string name = call.name;
    if (!bridge.handle(std::move(call), respond)) {
      drop_connection(req);
      return;
    }
    if (answered.wait_for(options.call_wait) != std::future_status::ready)
      return answer_failure(res, 504, wait_exceeded_text(name, options.call_wait));
    answer_reply(res, answered.get(), dispatch::frames_accepted(req.get_header_value("Accept")));
  }

  void serve_events(const httplib::Request& req, httplib::Response& res) {
    const EventStream::Subscriber id = events.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, id](size_t, httplib::DataSink& sink) {
          auto message = events.next(id, 10000);
          if (stopping) return false;
          const std::string chunk = message ? "data: " + *message + "\n\n" : ": keep-alive\n\n";
          return sink.write(chunk.data(), chunk.size());
        },
        [this, id](bool) { events.unsubscribe(id); });
  }

  // Test controls: all need the key and this server's Host.
  //   POST /__test__/dialog   body: the answer of the next dialog
  //   GET  /__test__/log      the dialogs opened and the links and files shown
  //   POST /__test__/emit     body: {"events": [{"event", "payload"}…]}, emitted
  //                           in order from a worker thread
  //   POST /__test__/drop     body: one window drag-and-drop event
  //                           {"type", "paths", "position"}, sent as "drag-drop"
  void serve_test(const httplib::Request& req, httplib::Response& res, const std::string& text) {
    const std::string what = req.matches[1];
    auto answer = [&](int status, const Json& value) { answer_json(res, status, dispatch::to_json_text(value)); };
    auto read = dispatch::read_json_body(text);
    if (!read.ok() || !std::holds_alternative<Json>(*read)) return answer(400, "the body is not JSON");
    Json body = std::get<Json>(std::move(read).value());
    if (req.method == "GET" && what == "log") return answer(200, hooks.log());
    if (req.method != "POST") return answer(404, "not found");
    if (what == "dialog") {
      hooks.answer_dialog(body);
      return answer(200, nullptr);
    }
    if (what == "emit") {
      if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
        return answer(400, "expected {\"events\": [...]}");
      }
      std::thread worker([&] {
        for (const Json& e : body["events"]) {
          bridge::emit_event(e.value("event", ""), e.contains("payload") ? dispatch::ReplyJson(e["payload"]) : dispatch::ReplyJson(nullptr));
        }
      });
      worker.join();
      return answer(200, nullptr);
    }
    if (what == "drop") {
      static const char* const kTypes[] = {"enter", "over", "leave", "drop"};
      const bool typed = body.is_object() && body.contains("type") && body["type"].is_string() &&
                         std::find(std::begin(kTypes), std::end(kTypes), body["type"].get<std::string>()) !=
                             std::end(kTypes);
      if (!typed) return answer(400, "expected {\"type\": enter|over|leave|drop, ...}");
      bridge::emit_event(kDragDropEvent, dispatch::ReplyJson(body));
      return answer(200, nullptr);
    }
    return answer(404, "not found");
  }
};

DevServer::DevServer(std::string key, DevServerOptions options)
    : state_(std::make_unique<State>(std::move(key), options)) {
  State& s = *state_;
  s.load_assets();
  bridge::event_hub().set_sink(
      [&s](const std::string& event, const std::string& payload) { s.events.emit(event, payload); });
  s.http.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // One request per connection: a request refused from its head leaves its
  // body unread, which must never be taken for the next request.
  s.http.set_keep_alive_max_count(1);
  s.http.set_read_timeout(kIoTimeout);
  s.http.set_write_timeout(kIoTimeout);
  s.http.set_payload_max_length(options.max_body_bytes);
  s.http.set_pre_routing_handler([&s](const auto& req, auto& res) { return s.check_head(req, res); });
  // A handler that throws answers 500 with the failure text of the command
  // boundary rather than the library's own page.
  s.http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      std::rethrow_exception(ep);
    } catch (...) {
      answer_failure(res, 500, dispatch::current_exception_text());
    }
  });
  s.http.Get(R"(/__test__/(\w+))", [&s](const auto& req, auto& res) { s.serve_test(req, res, ""); });
  s.http.Post(R"(/__test__/(\w+))",
              [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                if (auto body = s.read_body(req, res, reader)) s.serve_test(req, res, *body);
              });
  s.http.Post(R"(/ipc/(.+))",
              [&s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                s.serve_call(req, res, reader);
              });
  s.http.Get("/events", [&s](const auto& req, auto& res) { s.serve_events(req, res); });
  s.http.Get(R"(/.*)", [&s](const auto& req, auto& res) { s.serve_file(req, res); });
  s.http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});
}

DevServer::~DevServer() { stop(); }

const std::string& DevServer::setup_error() const { return state_->setup_error; }

int DevServer::bind(int port) {
  httplib::Server& http = state_->http;
  if (port == 0) {
    state_->port = http.bind_to_any_port("127.0.0.1");
  } else {
    state_->port = http.bind_to_port("127.0.0.1", port) ? port : -1;
  }
  return state_->port;
}

bool DevServer::listen() { return state_->http.listen_after_bind(); }

void DevServer::stop() {
  if (state_->stopping.exchange(true)) return;
  bridge::event_hub().set_sink(nullptr);
  state_->events.close();
  state_->hooks.close();
  state_->release_held();
  state_->bridge.shut_down();
  state_->http.stop();
}

}  // namespace tabulane::devserver
