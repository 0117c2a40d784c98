// One GET over https with libcurl, as the updater makes its requests.
//
// Only https is spoken, on the first request and on every redirect (at most
// ten); the server's certificate and host name are verified on every request,
// against the system's certificate authorities and, when `extra_ca_file` is
// set (a test build's own authority), that one file beside them. No setting
// turns either check off. A transport failure (no connection, a refused
// certificate, a time-out, http) fails with libcurl's text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace tabulane::updater {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string url;
  HeaderList headers;
  std::optional<uint64_t> timeout_ms;  // the whole request
  std::optional<std::string> proxy;
  std::string user_agent;
  std::string extra_ca_file;
};

struct HttpsReceiver {
  // The final answer's status and its Content-Length when that is a plain
  // decimal number; returning false ends the transfer (the status is still
  // returned). Called once, before any body piece.
  std::function<bool(long status, std::optional<uint64_t> content_length)> on_head;
  // One piece of the body; returning false ends the transfer.
  std::function<bool(std::string_view piece)> on_piece;
};

// The final status; fails only when no answer could be had.
Result<long> https_get(const HttpsRequest& request, const HttpsReceiver& receiver);

// "404 Not Found"; an unknown code gives "{} <unknown status code>".
std::string status_text(long status);

// Whether a header list names the header (ASCII case-insensitive).
bool has_header(const HeaderList& headers, std::string_view name);

}  // namespace tabulane::updater
