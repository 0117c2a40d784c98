// The custom scheme tabulane://localhost/: the page's files by path, and the
// page's calls as POST /ipc/<name>. A call's reply is status 200 with the JSON
// reply, or 400 with the failure text as a JSON string (WebKit drops the text
// of a load error, so failures travel in the body). Every request is finished
// exactly once, through its SchemeReply; an exception while one is served
// finishes it with status 500 and the failure text of the command boundary.
//
// A call's key is checked from its headers before its body is read: a call
// with a wrong key is dropped unanswered whatever its body holds. The body
// is read a chunk at a time into the call body reader (call_body.h), which
// takes a command's byte array straight into bytes; a reply with byte arrays
// is sent as a stream that writes its text as WebKit reads it. A page that
// accepts frames (dispatch/frames.h) gets such a reply as frames, and may
// send its own byte arrays that way.
#include <cstring>

#include "bridge/own_page.h"
#include "dispatch/call_body.h"
#include "dispatch/reply_text.h"
#include "dispatch/registry.h"
#include "shell/callback_guard.h"
#include "shell/main_thread.h"
#include "shell/reply_stream.h"
#include "shell/shell.h"

namespace tabulane::shell {
namespace {

// Finishes `request` with `stream` (taking its reference) of `size` bytes.
void respond_stream(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& type,
                    GInputStream* stream, gint64 size, bool no_store) {
  std::string mime = type.substr(0, type.find(';'));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(status), reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void respond_bytes(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& type,
                   const std::string& body, bool no_store) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  respond_stream(request, status, reason, type, stream, gint64(body.size()), no_store);
}

// Each read of a call's body asks for this much.
constexpr gsize kBodyChunk = 256 * 1024;

constexpr const char* kJson = "application/json";
constexpr const char* kBytes = "application/octet-stream";
constexpr const char* kText = "text/plain; charset=utf-8";

}  // namespace

// One request of the scheme. Lives on the main thread only (the responder of a
// command hands it back there), holds its own reference to the request, and
// finishes it at most once.
struct SchemeReply {
  explicit SchemeReply(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~SchemeReply() { g_object_unref(request); }
  SchemeReply(const SchemeReply&) = delete;
  SchemeReply& operator=(const SchemeReply&) = delete;

  void send(int status, const char* reason, const std::string& type, const std::string& body, bool no_store) {
    if (done) return;
    respond_bytes(request, status, reason, type, body, no_store);
    done = true;
  }
  void send_reply(dispatch::Reply reply) {
    const int status = reply.ok ? 200 : 400;
    const char* reason = reply.ok ? "OK" : "Bad Request";
    if (reply.binary_body) {
      // The page reads the reply's own bytes: handed over, never copied.
      if (done) return;
      auto* body = new dispatch::ReplyBytes(std::move(reply.body));
      GBytes* bytes = g_bytes_new_with_free_func(body->data, body->size,
                                                 [](gpointer p) { delete static_cast<dispatch::ReplyBytes*>(p); }, body);
      const gint64 size = gint64(g_bytes_get_size(bytes));
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      respond_stream(request, status, reason, kBytes, stream, size, true);
      done = true;
      return;
    }
    if (reply.pieces.empty()) return send(status, reason, kJson, reply.json, true);
    if (done) return;
    gint64 size = 0;
    const bool framed = frames && dispatch::frames_apply(reply);
    GInputStream* stream = reply_input_stream(std::move(reply), framed, &size);
    respond_stream(request, status, reason, framed ? dispatch::kFramesType : kJson, stream, size, true);
    done = true;
  }
  void not_found() { send(404, "Not Found", kText, "not found", true); }
  // Finishes with the load error `message` (pages see only that it failed).
  void send_error(const char* message) {
    if (done) return;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    done = true;
  }
  // Inside a catch block: answers with the exception's failure text.
  void send_exception(const char* where) noexcept {
    report_callback_exception(where);
    try {
      send(500, "Internal Server Error", kJson, dispatch::Reply::failure(dispatch::current_exception_text()).json,
           true);
    } catch (...) {
      send_error("internal error");
    }
  }

  WebKitURISchemeRequest* request;
  bool done = false;  // finished, or held back unanswered (a dropped call)
  bool frames = false;  // the call accepts a reply as frames
};

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  std::shared_ptr<SchemeReply> reply;
  try {
    reply = std::make_shared<SchemeReply>(request);
    shell->route_request(reply);
  } catch (...) {
    if (reply) {
      reply->send_exception("scheme request");
    } else {
      report_callback_exception("scheme request");
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
  }
}

void Shell::route_request(const std::shared_ptr<SchemeReply>& reply) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(reply->request), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr || g_strcmp0(g_uri_get_host(uri), "localhost") != 0) {
    if (uri) g_uri_unref(uri);
    return reply->not_found();
  }
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  if (path.rfind("/ipc/", 0) == 0) return serve_call(reply, path.substr(5));
  serve_asset(reply, path);
}

void Shell::serve_asset(const std::shared_ptr<SchemeReply>& reply, const std::string& path) {
  const char* method = webkit_uri_scheme_request_get_http_method(reply->request);
  if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
    return reply->send(405, "Method Not Allowed", kText, "method not allowed", true);
  std::optional<app::ServedFile> file;
  if (context_.assets) file = context_.assets->lookup(path == "/" ? "/index.html" : path);
  if (!file) return reply->not_found();
  reply->send(200, "OK", file->content_type, file->bytes, false);
}

void Shell::serve_call(const std::shared_ptr<SchemeReply>& reply, const std::string& encoded_name) {
  WebKitURISchemeRequest* request = reply->request;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::strcmp(method, "POST") != 0)
    return reply->send(405, "Method Not Allowed", kText, "method not allowed", true);
  char* raw_name = g_uri_unescape_string(encoded_name.c_str(), nullptr);
  if (raw_name == nullptr) return reply->not_found();
  std::string name = raw_name;
  g_free(raw_name);

  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "X-Tabulane-Key") : nullptr;
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const char* content_type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  const char* accept = headers ? soup_message_headers_get_one(headers, "Accept") : nullptr;
  reply->frames = accept != nullptr && dispatch::frames_accepted(accept);

  // Local only when the calling view shows the app's own page and the request
  // says it comes from the app's origin.
  app::CallOrigin origin;
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  const char* page = caller ? webkit_web_view_get_uri(caller) : nullptr;
  bool own_page = page != nullptr && bridge::is_own_page_uri(page);
  bool own_origin = origin_header == nullptr || std::strcmp(origin_header, kPageOrigin) == 0;
  if (!own_page || !own_origin || caller != host_->view) origin = app::CallOrigin{true, page ? page : ""};

  // A wrong key: dropped before anything of the body is read.
  if (!bridge_->key_accepted(key ? key : "")) return hold_dropped(reply);

  bool bytes_body = content_type != nullptr && std::strcmp(content_type, "application/octet-stream") == 0;
  bool framed_body = content_type != nullptr && std::strcmp(content_type, dispatch::kFramesType) == 0;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr && framed_body) return reply->send_reply(dispatch::Reply::failure(dispatch::kBadFramesText));
  if (body == nullptr) {
    finish_call(reply, std::move(name), key ? key : "", std::move(origin),
                bytes_body ? dispatch::CallBody(dispatch::RawBytes{}) : dispatch::CallBody(dispatch::Json()));
    return;
  }
  // Read the body a chunk at a time without blocking the main thread.
  const bool shell_operation = name.rfind("plugin:", 0) == 0;
  auto pending = std::make_unique<BodyRead>(
      this, alive_, reply, name, std::string(key ? key : ""), std::move(origin), bytes_body, framed_body,
      shell_operation ? dispatch::CallBodyReader()
                      : dispatch::CallBodyReader(dispatch::byte_array_key(name), dispatch::kMaxNesting,
                                                 dispatch::text_rows_key(name)),
      std::vector<uint8_t>{},
      std::unique_ptr<GInputStream, void (*)(gpointer)>(G_INPUT_STREAM(g_object_ref(body)), &g_object_unref));
  goffset length = headers ? soup_message_headers_get_content_length(headers) : 0;
  if (length > 0 && framed_body) pending->raw.reserve(size_t(length));
  else if (length > 0) pending->reader.expect_length(size_t(length));
  read_body_chunk(pending.release());
}

// One read of a call's body; the callback feeds it to the body reader and
// asks for the next, until the end, where the call goes to the bridge.
void Shell::read_body_chunk(BodyRead* read) {
  g_input_stream_read_bytes_async(
      read->stream.get(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BodyRead> p(static_cast<BodyRead*>(data));
        GError* error = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        g_clear_error(&error);
        try {
          if (!*p->alive) {
            // The shell is gone: nothing to answer with.
          } else if (chunk == nullptr) {
            p->reply->send_reply(dispatch::Reply::failure("the call's body could not be read"));
          } else if (g_bytes_get_size(chunk) > 0) {
            gsize size = 0;
            const char* data_ptr = static_cast<const char*>(g_bytes_get_data(chunk, &size));
            if (p->bytes_body || p->framed_body) p->raw.insert(p->raw.end(), data_ptr, data_ptr + size);
            else p->reader.feed(std::string_view(data_ptr, size));
            g_bytes_unref(chunk);
            chunk = nullptr;
            Shell* shell = p->shell;
            shell->read_body_chunk(p.release());
            return;
          } else {
            dispatch::CallBody body;
            if (p->bytes_body) {
              body = dispatch::RawBytes{std::move(p->raw)};
            } else if (p->framed_body) {
              const std::string_view framed(reinterpret_cast<const char*>(p->raw.data()), p->raw.size());
              const bool shell_operation = p->name.rfind("plugin:", 0) == 0;
              auto parsed = shell_operation ? dispatch::read_framed_body(framed)
                                            : dispatch::read_framed_body(framed, dispatch::byte_array_key(p->name),
                                                                         dispatch::text_rows_key(p->name));
              if (!parsed.ok()) {
                p->reply->send_reply(dispatch::Reply::failure(parsed.error()));
                if (chunk) g_bytes_unref(chunk);
                return;
              }
              body = std::move(parsed).value();
            } else {
              auto parsed = p->reader.finish();
              if (!parsed.ok()) {
                p->reply->send_reply(dispatch::Reply::failure(parsed.error()));
                if (chunk) g_bytes_unref(chunk);
                return;
              }
              body = std::move(parsed).value();
            }
            p->shell->finish_call(p->reply, std::move(p->name), std::move(p->key), std::move(p->origin),
                                  std::move(body));
          }
        } catch (...) {
          if (*p->alive) p->reply->send_exception("call body");
          else report_callback_exception("call body");
        }
        if (chunk) g_bytes_unref(chunk);
      },
      read);
}

// Dropped: the page never gets an answer. A bounded number is kept pending;
// past it, the oldest is finished with a load error.
void Shell::hold_dropped(const std::shared_ptr<SchemeReply>& reply) {
  reply->done = true;
  dropped_.push_back(reply);
  if (dropped_.size() > 64) {
    std::shared_ptr<SchemeReply> oldest = std::move(dropped_.front());
    dropped_.pop_front();
    oldest->done = false;
    oldest->send_error("dropped");
  }
}

void Shell::finish_call(const std::shared_ptr<SchemeReply>& reply, std::string name, std::string key,
                        app::CallOrigin origin, dispatch::CallBody body) {
  // The reply goes back to the main thread, and with it the last reference to
  // the request, which must be dropped there too.
  dispatch::Responder respond = [reply_ref = reply, alive = alive_](dispatch::Reply r) mutable {
    run_on_main([reply = std::move(reply_ref), alive, r = std::move(r)]() mutable {
      if (reply && *alive) reply->send_reply(std::move(r));
    });
  };
  bridge::IncomingCall call{std::move(name), std::move(key), std::move(body), std::move(origin), "main", "main"};
  if (!bridge_->handle(std::move(call), std::move(respond))) hold_dropped(reply);
}

}  // namespace tabulane::shell
