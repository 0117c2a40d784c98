// The streamed chat answer's costs, against the loopback chat service of
// tests/ai_server: the CPU time this process spends on a stream of 10,000
// fragments (reading, parsing, one event each, the trace lines), and the
// time from each fragment leaving the service's socket to its event being
// emitted here (the service's clock and ours are the same machine's).
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ai_chat.h"
#include "net/https_client.h"

using namespace tabulane;

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Service {
  pid_t pid = -1;
  int in = -1;
  int port = 0;
  Service() {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) std::exit(1);
    pid = fork();
    if (pid == 0) {
      dup2(a[0], 0);
      dup2(b[1], 1);
      close(a[1]);
      close(b[0]);
      execl("/usr/bin/python3", "python3", TABULANE_AI_SERVER, (char*)nullptr);
      _exit(127);
    }
    close(a[0]);
    close(b[1]);
    in = a[1];
    FILE* f = fdopen(b[0], "r");
    char line[32] = {0};
    if (!f || !fgets(line, sizeof line, f)) std::exit(1);
    port = std::atoi(line);
  }
  ~Service() {
    close(in);
    waitpid(pid, nullptr, 0);
  }
  std::string url(const std::string& scenario) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + scenario + "/v1/chat/completions";
  }
  std::string get(const std::string& path) const {
    std::string body;
    net::HttpsRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + path;
    r.allow_http = true;
    net::HttpsReceiver rec;
    rec.on_piece = [&](std::string_view p) {
      body.append(p);
      return true;
    };
    (void)net::https_request(r, rec);
    return body;
  }
};

ai::ChatExchange exchange(const std::string& url) {
  ai::ChatExchange e;
  e.endpoint = url;
  e.body = R"({"messages":[{"content":"hi","role":"user"}],"model":"m","stream":true})";
  e.timeout_ms = ai::kStreamTimeoutMs;
  return e;
}

}  // namespace

int main() {
  // Trace lines go to a data folder of the benchmark's own.
  char tpl[] = "/tmp/tabulane-bench-ai-XXXXXX";
  const std::string home = mkdtemp(tpl);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  Service service;

  // CPU of 10,000 fragments, best of three runs.
  double best = 1e9;
  size_t fragments = 0;
  for (int run = 0; run < 3; ++run) {
    size_t n = 0;
    const double start = cpu_seconds();
    auto answer = ai::stream_chat_completion(exchange(service.url("stream-10000")), [&](const std::string&) { ++n; });
    const double spent = cpu_seconds() - start;
    if (!answer.ok()) {
      std::fprintf(stderr, "stream failed: %s\n", answer.error().c_str());
      return 1;
    }
    best = std::min(best, spent);
    fragments = n;
  }

  // Socket-to-event latency over a slow stream.
  std::vector<double> emitted;
  auto slow = ai::stream_chat_completion(exchange(service.url("stream-slow")),
                                         [&](const std::string&) { emitted.push_back(wall_ms()); });
  if (!slow.ok()) return 1;
  auto sent = nlohmann::json::parse(service.get("/__sent"));
  std::vector<double> latency;
  for (size_t i = 0; i < emitted.size() && i < sent.size(); ++i) latency.push_back(emitted[i] - sent[i][1].get<double>());
  std::sort(latency.begin(), latency.end());

  std::printf("%-44s %12s\n", "measure", "value");
  std::printf("%-44s %12zu\n", "fragments in the long stream", fragments);
  std::printf("%-44s %10.3f s\n", "CPU for the long stream (best of 3)", best);
  if (!latency.empty()) {
    std::printf("%-44s %9.2f ms\n", "socket to event, median", latency[latency.size() / 2]);
    std::printf("%-44s %9.2f ms\n", "socket to event, worst", latency.back());
  }
  std::fflush(stdout);
  std::filesystem::remove_all(home);
  return 0;
}
