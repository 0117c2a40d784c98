#include "net/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/ascii.h"

namespace tabulane::net {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Transfer {
  const HttpsReceiver* receiver = nullptr;
  const BodySource* source = nullptr;
  CURL* curl = nullptr;
  long status = 0;
  std::optional<uint64_t> content_length;
  bool head_done = false;
  bool stopped = false;  // a callback ended the transfer
  // Redirects followed by this client: the answer now arriving is one that
  // is followed, so neither its head nor its body reaches the receiver.
  const RedirectRules* rules = nullptr;
  HttpsMethod method = HttpsMethod::get;
  bool has_location = false;
  bool redirecting = false;
};

bool followed(const Transfer& t, long status) {
  if (!t.has_location) return false;
  if (status == 301 || status == 302 || status == 303) return true;
  return (status == 307 || status == 308) && t.method == HttpsMethod::get;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool finish_head(Transfer& t) {
  if (t.head_done) return !t.stopped;
  t.head_done = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.receiver->on_head && !t.receiver->on_head(t.status, t.content_length)) t.stopped = true;
  return !t.stopped;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer begins (after a redirect or an interim answer).
    t.content_length.reset();
    t.has_location = false;
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    // The head is complete: is this answer one to follow?
    if (t.rules) {
      long status = 0;
      curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
      t.redirecting = followed(t, status);
    }
    return line.size();
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && common::ascii_iequals(line.substr(0, colon), "content-length")) {
    std::string_view v = trim_ascii(line.substr(colon + 1));
    uint64_t n = 0;
    bool ok = !v.empty() && v.size() <= 19;
    for (char c : v) {
      if (c < '0' || c > '9') ok = false;
      else n = n * 10 + uint64_t(c - '0');
    }
    if (ok) t.content_length = n;
    else t.content_length.reset();
  }
  if (colon != std::string_view::npos && common::ascii_iequals(line.substr(0, colon), "location") &&
      !trim_ascii(line.substr(colon + 1)).empty())
    t.has_location = true;
  return line.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.redirecting) return n;  // the body of an answer that is followed
  if (!finish_head(t)) return 0;
  if (t.receiver->on_piece && !t.receiver->on_piece(std::string_view(data, n))) {
    t.stopped = true;
    return 0;
  }
  return n;
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::optional<size_t> n = (*t.source)(buffer, size * count);
  if (!n) return CURL_READFUNC_ABORT;  // fails the request with libcurl's text
  return std::min(*n, size * count);
}

}  // namespace

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers)
    if (common::ascii_iequals(h.first, name)) return true;
  return false;
}

namespace {

// One exchange with one address. With redirect rules, `next_url` is set when
// the answer is a redirect to follow.
Result<long> perform(const HttpsRequest& request, const HttpsReceiver& receiver, std::string* next_url) {
  CURL* curl = curl_easy_init();
  if (!curl) return fail("the HTTP client could not be started");
  Transfer t;
  t.receiver = &receiver;
  t.curl = curl;
  t.rules = request.redirects ? &*request.redirects : nullptr;
  t.method = request.method;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // A body is sent at once, without first asking the server whether to
  // ("Expect: 100-continue", which some servers never answer).
  if (request.method == HttpsMethod::post && !has_header(request.headers, "Expect"))
    headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  const char* protocols = request.allow_http ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, t.rules ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (request.timeout_ms) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(*request.timeout_ms));
  if (request.connect_timeout_ms) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(*request.connect_timeout_ms));
  if (request.idle_timeout_ms) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max<uint64_t>(1, (*request.idle_timeout_ms + 999) / 1000)));
  }
  // An empty proxy is libcurl's "none", and it then ignores the proxy
  // variables of the environment as well.
  curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy ? request.proxy->c_str() : "");
  if (request.method == HttpsMethod::post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (request.body_source) {
      t.source = &request.body_source;
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &on_read);
      curl_easy_setopt(curl, CURLOPT_READDATA, &t);
      // Without a length libcurl sends the body chunked.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       request.body_length ? curl_off_t(*request.body_length) : curl_off_t(-1));
    } else {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
  }

  // The extra authority is trusted beside the system's, never instead.
  std::string bundle;
  if (!request.extra_ca_file.empty()) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->cainfo) bundle = read_whole(info->cainfo);
    bundle += "\n" + read_whole(request.extra_ca_file);
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }

  CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK && t.redirecting) {
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location) *next_url = location;
    else t.redirecting = false;
  }
  if (code == CURLE_OK && !t.redirecting) finish_head(t);  // an empty body still has a head
  std::string error;
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped)) {
    error = curl_easy_strerror(code);
    if (errbuf[0] != '\0') error += std::string(": ") + errbuf;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (!error.empty()) return fail(error);
  return t.status;
}

}  // namespace

Result<long> https_request(const HttpsRequest& request, const HttpsReceiver& receiver) {
  global_init();
  if (!request.redirects) return perform(request, receiver, nullptr);
  HttpsRequest hop = request;
  for (unsigned followed_count = 0;; ++followed_count) {
    std::string next;
    RESULT_ASSIGN_OR_RETURN(long status, perform(hop, receiver, &next));
    if (next.empty()) return status;
    if (followed_count == request.redirects->max)
      return fail("Maximum (" + std::to_string(request.redirects->max) + ") redirects followed");
    if (hop.method == HttpsMethod::post) {
      hop.method = HttpsMethod::get;
      hop.body.clear();
      hop.body_source = nullptr;
      hop.body_length.reset();
      // The body is gone, and with it what described it.
      std::erase_if(hop.headers, [](const auto& h) {
        return common::ascii_iequals(h.first, "Content-Type") || common::ascii_iequals(h.first, "Content-Length");
      });
    }
    std::erase_if(hop.headers, [&](const auto& h) {
      for (const std::string& name : request.redirects->first_hop_headers)
        if (common::ascii_iequals(h.first, name)) return true;
      return false;
    });
    hop.url = std::move(next);
  }
}

std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
      {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"}};
  for (const auto& [code, reason] : kReasons)
    if (code == status) return std::to_string(status) + " " + reason;
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace tabulane::net
