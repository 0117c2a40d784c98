// tabulane-devserver's HTTP side: serves the embedded page and carries the
// page's calls and events over loopback HTTP, for end-to-end tests.
//
//   GET  /, /index.html, /assets/…      the embedded page (index.html gets the
//                                       bootstrap script below added)
//   GET  /__tabulane__/bootstrap.js     sets window.__TABULANE_IPC__ from the
//                                       page URL's ?key=
//   POST /ipc/<name>                    one call: JSON arguments in, reply out
//   GET  /events?key=<key>              Server-Sent Events, one per event
//   /__test__/…                         test controls (see dev_server.cpp)
//
// Every request must name this server in Host (127.0.0.1:<port> or
// localhost:<port>); calls and test controls must come from the page's own
// Origin and carry the invoke key. All of this is checked from the request's
// head, before any of its body is read: a foreign Host or Origin gets 403, a
// body longer than the cap gets 413, and a wrong key is dropped unanswered:
// a page call is held open without an answer, as the desktop program holds
// it (at most eight at once; the oldest is then shut), an event stream or a
// test control is shut at once.
//
// Answers are the desktop program's: the same bridge and commands, and the
// shell operations that do not need a screen through the same code (the file
// module's refusals, the window and webview queries over a stand-in window,
// events the page emits). A call's body is read as it arrives, a command's
// byte array straight into bytes; a reply with byte arrays is written a
// chunk at a time.
//
// Deadlines: each read and each write of a connection must progress within
// kIoTimeout; a call whose reply has not come within the call wait is answered
// 504 with wait_exceeded_text (the command itself runs on), and a dialog the
// test leaves unanswered that long fails with the same text.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "updater/configured_updater.h"

namespace tabulane::devserver {

// The cap on a request body. The page sends a workbook it saves as a JSON
// array of byte values, about four characters per byte, and its JSON text is
// one JavaScript string, which V8 caps at 2^29 - 24 characters: no body the
// page can produce is longer than this, while a body past it is refused
// before it is held in memory.
inline constexpr size_t kMaxBodyBytes = size_t(1) << 29;  // 512 MiB

inline constexpr std::chrono::seconds kIoTimeout{30};
// Longer than any command the end-to-end tests run.
inline constexpr std::chrono::seconds kDefaultCallWait{300};

struct DevServerOptions {
  size_t max_body_bytes = kMaxBodyBytes;
  std::chrono::milliseconds call_wait = kDefaultCallWait;
  // The updater: the program file an update installs over (none: install
  // fails as in a program whose path is unknown), and the settings a test
  // points it at in place of the build's (still https only, certificates
  // and host names always verified).
  std::string install_target;
  updater::UpdaterOverrides updater;
  // Called once the page asked for a restart and was answered; the
  // development server then ends and its caller starts the installed file.
  std::function<void()> on_restart;
};

// "调用 {} 在 {} 秒内没有完成，已停止等待。" (milliseconds, "毫秒", when the
// wait is not whole seconds)
std::string wait_exceeded_text(const std::string& name, std::chrono::milliseconds wait);
// "调用的内容过大：超过 {} 字节的上限。"
std::string body_too_large_text(size_t cap);

class DevServer {
 public:
  explicit DevServer(std::string key, DevServerOptions options = {});
  ~DevServer();

  // The updater settings' failure (an endpoint that is not https), if any:
  // the server must not start then.
  const std::string& setup_error() const;

  // Binds 127.0.0.1:`port` (0 picks a free port); returns the bound port or -1.
  int bind(int port);
  // Serves until stop(); returns false when the server could not run.
  bool listen();
  // Ends the server: waiting dialogs and event streams are released, the
  // running command completes and queued ones are answered without running,
  // then the listener closes. Not from a signal handler.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tabulane::devserver
