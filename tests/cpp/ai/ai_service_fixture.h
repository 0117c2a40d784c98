// The loopback chat service of the AI tests (tests/ai_server), started by
// the test that needs it and stopped with it: its port, its records of
// every request, and what an independent event-stream reader takes from
// each stream scenario.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tabulane::ai::testing {

inline std::string ai_server_script() { return std::string(TABULANE_FIXTURES) + "/../ai_server/ai_test_server.py"; }

class AiTestService {
 public:
  explicit AiTestService(bool proxy = false) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string script = ai_server_script();
      if (proxy) execl("/usr/bin/python3", "python3", script.c_str(), "--proxy", (char*)nullptr);
      else execl("/usr/bin/python3", "python3", script.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    char line[64] = {0};
    if (!f || !fgets(line, sizeof line, f)) throw std::runtime_error("the AI test service printed no port");
    fclose(f);
    port_ = std::stoi(line);
  }
  ~AiTestService() {
    close(stdin_);  // the service ends when its input closes
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }
  // The base address of a scenario, as a user would type it.
  std::string base(const std::string& scenario) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + scenario + "/v1";
  }
  nlohmann::json get(const std::string& path) const {
    httplib::Client c("127.0.0.1", port_);
    auto r = c.Get(path);
    if (!r || r->status != 200) throw std::runtime_error("control " + path + " failed");
    return nlohmann::json::parse(r->body);
  }
  nlohmann::json requests() const { return get("/__requests"); }
  void forget() const {
    httplib::Client c("127.0.0.1", port_);
    c.Delete("/__requests");
  }
  nlohmann::json expected_fragments(const std::string& scenario) const {
    return get("/__expected/" + scenario)["fragments"];
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// A header of a recorded request, or "" (names compared case-insensitively).
inline std::string header_of(const nlohmann::json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    std::string n = h[0];
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return h[1];
  }
  return "";
}

inline bool has_header(const nlohmann::json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    std::string n = h[0];
    if (n.size() == name.size() && strncasecmp(n.c_str(), name.c_str(), n.size()) == 0) return true;
  }
  return false;
}

}  // namespace tabulane::ai::testing
