// The program's one HTTPS client (libcurl): a request and its answer, both
// streamed, for every part of the program that speaks to a server (the
// updater and the AI service).
//
// What it always does, with no setting to turn it off:
// - only https is spoken, on the first request and on every redirect, unless
//   the request allows plain http as well (`allow_http`, for services the
//   user names, such as a local model server);
// - redirects: libcurl follows at most ten; or, when the request gives
//   `redirects`, this client follows them by those rules (below);
// - the server's certificate and host name are verified on every request,
//   against the system's certificate authorities and, when `extra_ca_file`
//   is set (a test build's own authority), that one file beside them, never
//   instead of them;
// - no proxy is used unless the request names one: libcurl is told so
//   explicitly, so the http_proxy/https_proxy/all_proxy variables of the
//   environment never reroute a request.
//
// The answer's head (status, Content-Length) is handed to `on_head` once,
// before any body piece; the body goes to `on_piece` piece by piece as it
// arrives (a server-sent event stream as well as a download), so nothing is
// held whole unless the receiver holds it. Either callback can end the
// transfer by returning false; the status is still returned then.
//
// A POST sends `body` as it stands, or, when `body_source` is set, the bytes
// it hands over piece by piece (chunked, unless `body_length` is given).
//
// A transport failure (no connection, a refused certificate, a time-out, a
// redirect to http) fails with libcurl's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tabulane::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HttpsMethod { get, post };

// Redirects followed by this client instead of libcurl, as browsers and
// the usual HTTP libraries do: a 301, 302 or 303 answer with a Location is
// followed with a GET without body; a 307 or 308 is followed only by a GET
// (for a POST its answer is the final answer, read like any other). At most
// `max` are followed; one more fails the request with
// "Maximum ({}) redirects followed". The headers named in
// `first_hop_headers` (ASCII case-insensitive) go to the first address only,
// never to a redirect's target.
struct RedirectRules {
  unsigned max = 5;
  std::vector<std::string> first_hop_headers;
};

// Fills `buffer` with at most `capacity` bytes of the request body and gives
// how many it wrote: 0 at the end of the body, none to abandon the request.
using BodySource = std::function<std::optional<size_t>(char* buffer, size_t capacity)>;

struct HttpsRequest {
  HttpsMethod method = HttpsMethod::get;
  std::string url;
  HeaderList headers;
  std::optional<uint64_t> timeout_ms;          // the whole request, answer included
  std::optional<uint64_t> connect_timeout_ms;  // reaching the server
  // Ends a transfer that has received nothing for this long (a stalled
  // stream), however long it has run before; whole seconds, at least one.
  std::optional<uint64_t> idle_timeout_ms;
  std::optional<std::string> proxy;  // none: no proxy at all
  std::string user_agent;
  std::string extra_ca_file;
  bool allow_http = false;
  std::optional<RedirectRules> redirects;
  // POST only.
  std::string body;
  BodySource body_source;
  std::optional<uint64_t> body_length;  // with body_source: the length sent ahead
};

struct HttpsReceiver {
  // The final answer's status and its Content-Length when that is a plain
  // decimal number; returning false ends the transfer. Called once, before
  // any body piece.
  std::function<bool(long status, std::optional<uint64_t> content_length)> on_head;
  // One piece of the body; returning false ends the transfer.
  std::function<bool(std::string_view piece)> on_piece;
};

// The final status; fails only when no answer could be had.
Result<long> https_request(const HttpsRequest& request, const HttpsReceiver& receiver);

// "404 Not Found"; an unknown code gives "{} <unknown status code>".
std::string status_text(long status);

// Whether a header list names the header (ASCII case-insensitive).
bool has_header(const HeaderList& headers, std::string_view name);

}  // namespace tabulane::net
