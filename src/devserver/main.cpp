// tabulane-devserver: the page and the program's commands over loopback HTTP,
// for end-to-end tests with a headless browser. Never installed for users.
//   tabulane-devserver [--port N] [--max-body-bytes N] [--call-wait-ms N]
//                      [--install-target FILE] [--updater-endpoint URL]
//                      [--updater-pubkey BASE64] [--updater-extra-ca PEM]
//     --port            0, the default, picks a free port
//     --max-body-bytes  the cap on a request body (default 512 MiB)
//     --call-wait-ms    how long a call's reply is waited for (default 300 s)
//     --install-target  the program file an update installs over; a restart
//                       the page asks for then ends the server and starts
//                       that file with this server's arguments
//     --updater-endpoint, --updater-pubkey, --updater-extra-ca
//                       the update settings a test points the updater at in
//                       place of the build's (the endpoint must be https)
// Prints the page's address, invoke key included, as its first stdout line.
// SIGINT or SIGTERM ends it: the running command completes first.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bridge/invoke_key.h"
#include "devserver/dev_server.h"

namespace {

std::optional<unsigned long long> number(const char* text, unsigned long long max) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno == ERANGE || value > max) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  tabulane::devserver::DevServerOptions options;
  std::vector<std::string> endpoints;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--port") == 0 && has_value) {
      auto value = number(argv[++i], 65535);
      if (!value) {
        std::fprintf(stderr, "tabulane-devserver: bad port %s\n", argv[i]);
        return 2;
      }
      port = static_cast<int>(*value);
    } else if (std::strcmp(argv[i], "--max-body-bytes") == 0 && has_value) {
      auto value = number(argv[++i], tabulane::devserver::kMaxBodyBytes);
      if (!value) {
        std::fprintf(stderr, "tabulane-devserver: bad body cap %s\n", argv[i]);
        return 2;
      }
      options.max_body_bytes = static_cast<size_t>(*value);
    } else if (std::strcmp(argv[i], "--call-wait-ms") == 0 && has_value) {
      auto value = number(argv[++i], 24ull * 3600 * 1000);
      if (!value || *value == 0) {
        std::fprintf(stderr, "tabulane-devserver: bad call wait %s\n", argv[i]);
        return 2;
      }
      options.call_wait = std::chrono::milliseconds(*value);
    } else if (std::strcmp(argv[i], "--install-target") == 0 && has_value) {
      options.install_target = argv[++i];
    } else if (std::strcmp(argv[i], "--updater-endpoint") == 0 && has_value) {
      endpoints.push_back(argv[++i]);
      options.updater.endpoints = endpoints;
    } else if (std::strcmp(argv[i], "--updater-pubkey") == 0 && has_value) {
      options.updater.pubkey = argv[++i];
    } else if (std::strcmp(argv[i], "--updater-extra-ca") == 0 && has_value) {
      options.updater.extra_ca_file = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: tabulane-devserver [--port N] [--max-body-bytes N] [--call-wait-ms N] "
                   "[--install-target FILE] [--updater-endpoint URL] [--updater-pubkey BASE64] "
                   "[--updater-extra-ca PEM]\n");
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM go to one thread of ours that waits for them; stopping
  // the server takes locks and joins threads, which a signal handler may not.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string key = tabulane::bridge::generate_invoke_key();
  std::atomic<bool> restart{false};
  tabulane::devserver::DevServer* running = nullptr;
  if (!options.install_target.empty()) {
    options.on_restart = [&restart, &running] {
      if (restart.exchange(true)) return;
      std::thread([&running] { running->stop(); }).detach();
    };
  }
  tabulane::devserver::DevServer server(key, options);
  running = &server;
  if (!server.setup_error().empty()) {
    std::fprintf(stderr, "%s\n", server.setup_error().c_str());
    return 101;
  }
  int bound = server.bind(port);
  if (bound < 0) {
    std::fprintf(stderr, "tabulane-devserver: cannot bind 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread stopper([&server, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  std::printf("http://127.0.0.1:%d/index.html?key=%s\n", bound, key.c_str());
  std::fflush(stdout);
  bool ok = server.listen();
  if (!ok) {
    std::fflush(stderr);
    std::_Exit(1);  // the stopper thread still waits for a signal
  }
  if (restart) {
    // The installed file starts in this process's place, with its arguments.
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(options.install_target.c_str());
    args.push_back(nullptr);
    execv(options.install_target.c_str(), args.data());
    std::fprintf(stderr, "tabulane-devserver: restart failed: %s\n", std::strerror(errno));
    std::_Exit(1);
  }
  stopper.join();
  return 0;
}
