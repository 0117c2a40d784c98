// tabulane-smoke: the program as the start-up tests run it. The same shell
// library and the same run_app as `tabulane`, plus what only the tests need,
// driven by the environment (the program itself reads none of this):
//   TABULANE_SMOKE=1            once the page has loaded, the page itself makes
//                               a few calls through the custom scheme; prints
//                               "TABULANE_SMOKE_PAGE <json>" and
//                               "TABULANE_SMOKE_WINDOW <json>", then closes the
//                               window as a user would.
//   TABULANE_SMOKE_RESTART=F    with TABULANE_SMOKE=1 and no file F: creates F
//                               and asks for a restart first
//                               ("TABULANE_SMOKE_RESTARTING <json>").
//   TABULANE_SMOKE=close-busy   the page starts a slow write to
//                               $TABULANE_SMOKE_DIR/running.bin, then queues a
//                               merge of $TABULANE_SMOKE_WORKBOOK and a second
//                               slow write (queued.bin); the window is closed
//                               while the first runs ("TABULANE_SMOKE_CLOSING
//                               <json>").
//   TABULANE_CONSOLE, TABULANE_DEVTOOLS   the page's console on stdout, the
//                               web inspector.
// The test command smoke_slow_write {path, chunks, chunkBytes, pauseMs} makes
// path + ".started", then writes `chunks` chunks of `chunkBytes` bytes (chunk
// i filled with the byte i % 256), pausing before each, flushing after each.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "dispatch/args.h"
#include "dispatch/dispatch.h"
#include "dispatch/reply.h"
#include "page_script.h"
#include "platform/restart.h"
#include "shell/run_app.h"
#include "shell/shell.h"

namespace tabulane::shell {
namespace {

using dispatch::ReplyJson;

constexpr const char* kCallHelper = R"JS(
const ipc = window.__TABULANE_IPC__;
async function call(name, args, key) {
  const r = await fetch(ipc.base + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tabulane-Key": key === undefined ? ipc.key : key },
    body: JSON.stringify(args),
  });
  return { status: r.status, body: await r.text() };
}
)JS";

constexpr const char* kPageChecks = R"JS(
const silent = await Promise.race([
  call("is_debug_build", {}, "0123456789abcdefghij").then(() => "answered"),
  new Promise((resolve) => setTimeout(() => resolve("no answer"), 1500)),
]);
return {
  url: location.href,
  title: document.title,
  scripts: [...document.scripts].map((s) => s.getAttribute("src")),
  stylesheets: [...document.styleSheets].map((s) => s.href),
  transport: typeof window.__TABULANE_EVENT__,
  command: await call("is_debug_build", {}),
  unknown: await call("Merge_excel", {}),
  version: await call("plugin:app|version", {}),
  refused: await call("plugin:window|maximize", {}),
  wrongKey: silent,
};
)JS";

std::string env_text(const char* name) {
  const char* v = g_getenv(name);
  return v ? v : "";
}

void print_line(const char* tag, const std::string& json) {
  std::printf("%s %s\n", tag, json.c_str());
  std::fflush(stdout);
}

long long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The test command, on the command thread. After its first chunk it waits
// for the file `path`.go, which the test makes once the window is closing,
// so the window closes while the file is being written however slow the
// machine is.
void slow_write(const dispatch::PageCall& call, const dispatch::Responder& respond) {
  TAKE_ARG(path, dispatch::take_string_arg(call, "path"));
  TAKE_ARG(chunks, dispatch::take_u32_arg(call, "chunks"));
  TAKE_ARG(chunk_bytes, dispatch::take_u32_arg(call, "chunkBytes"));
  TAKE_ARG(pause_ms, dispatch::take_u32_arg(call, "pauseMs"));
  std::ofstream(path + ".started") << "started\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (uint32_t i = 0; i < chunks; ++i) {
    if (i == 1)
      while (!g_file_test((path + ".go").c_str(), G_FILE_TEST_EXISTS))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    std::string chunk(chunk_bytes, static_cast<char>(i % 256));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.flush();
  }
  out.close();
  respond(out ? dispatch::Reply::success(nullptr) : dispatch::Reply::failure("write failed"));
}

bool smoke_commands(dispatch::PageCall call, dispatch::Responder respond) {
  if (call.name == "smoke_slow_write") {
    dispatch::run_command(&slow_write, false, std::move(call), std::move(respond));
    return true;
  }
  return dispatch::dispatch_command(std::move(call), std::move(respond));
}

gboolean page_checks_step(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!shell->page_loaded()) return G_SOURCE_CONTINUE;

  std::string mark = env_text("TABULANE_SMOKE_RESTART");
  if (!mark.empty() && !g_file_test(mark.c_str(), G_FILE_TEST_EXISTS)) {
    std::ofstream(mark) << getpid() << "\n";
    ReplyJson info = {{"pid", getpid()}, {"exe", platform::installed_path()}};
    print_line("TABULANE_SMOKE_RESTARTING", dispatch::to_json_text(info));
    auto r = run_page_script(shell->view(), std::string(kCallHelper) +
                                                "return await call(\"plugin:process|restart\", {});");
    print_line("TABULANE_SMOKE_RESTART_REPLY", r.ok() ? *r : dispatch::to_json_text(ReplyJson(r.error())));
    return G_SOURCE_REMOVE;  // the process is replaced
  }

  auto page = run_page_script(shell->view(), std::string(kCallHelper) + kPageChecks);
  print_line("TABULANE_SMOKE_PAGE", page.ok() ? *page : dispatch::to_json_text(ReplyJson({{"error", page.error()}})));
  int width = 0, height = 0;
  gtk_window_get_size(shell->window(), &width, &height);
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(shell->view()), &view);
  ReplyJson win = {{"title", gtk_window_get_title(shell->window())},
                   {"width", width},
                   {"height", height},
                   {"viewWidth", view.width},
                   {"viewHeight", view.height},
                   {"visible", bool(gtk_widget_get_visible(GTK_WIDGET(shell->window())))},
                   {"pid", getpid()},
                   {"exe", platform::installed_path()}};
  print_line("TABULANE_SMOKE_WINDOW", dispatch::to_json_text(win));
  gtk_window_close(shell->window());
  return G_SOURCE_REMOVE;
}

// Closing the window while a command runs, with two more queued.
struct CloseBusy {
  Shell* shell;
  std::string dir = env_text("TABULANE_SMOKE_DIR");
  std::string workbook = env_text("TABULANE_SMOKE_WORKBOOK");
  int stage = 0;

  std::string running() const { return dir + "/running.bin"; }

  void start(const std::string& script) {
    auto r = run_page_script(shell->view(), std::string(kCallHelper) + script + "\nreturn true;");
    if (!r.ok()) print_line("TABULANE_SMOKE_ERROR", dispatch::to_json_text(ReplyJson(r.error())));
  }

  bool step() {
    if (stage == 0) {
      if (!shell->page_loaded()) return true;
      ReplyJson args = {{"path", running()}, {"chunks", 20}, {"chunkBytes", 65536}, {"pauseMs", 150}};
      start("window.__running = call(\"smoke_slow_write\", " + dispatch::to_json_text(args) + ");");
      stage = 1;
    } else if (stage == 1) {
      if (!g_file_test((running() + ".started").c_str(), G_FILE_TEST_EXISTS)) return true;
      ReplyJson merge = {{"paths", {workbook}}, {"selectedFiles", nullptr}, {"includeSource", false},
                         {"headerRow", 1}};
      ReplyJson queued = {{"path", dir + "/queued.bin"}, {"chunks", 1}, {"chunkBytes", 10}, {"pauseMs", 0}};
      start("window.__merge = call(\"merge_excel\", " + dispatch::to_json_text(merge) + ");" +
            "window.__queued = call(\"smoke_slow_write\", " + dispatch::to_json_text(queued) + ");");
      stage = 2;
    } else if (stage == 2) {
      if (shell->pending_commands() < 2) return true;
      ReplyJson closing = {{"pending", shell->pending_commands()}, {"written", file_size(running())}};
      print_line("TABULANE_SMOKE_CLOSING", dispatch::to_json_text(closing));
      std::ofstream(running() + ".go") << "go\n";
      gtk_window_close(shell->window());
      return false;
    }
    return true;
  }
};

void install(Shell& shell) {
  std::string mode = env_text("TABULANE_SMOKE");
  if (mode == "1") {
    g_timeout_add(100, page_checks_step, &shell);
  } else if (mode == "close-busy") {
    auto* state = new CloseBusy{&shell};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50, +[](gpointer data) -> gboolean {
          return static_cast<CloseBusy*>(data)->step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        state, [](gpointer data) { delete static_cast<CloseBusy*>(data); });
  }
}

}  // namespace
}  // namespace tabulane::shell

int main(int argc, char** argv) {
  tabulane::shell::RunExtras extras;
  extras.options.console_to_stdout = g_getenv("TABULANE_CONSOLE") != nullptr;
  extras.options.developer_extras = g_getenv("TABULANE_DEVTOOLS") != nullptr;
  extras.commands = &tabulane::shell::smoke_commands;
  extras.before_loop = [](tabulane::shell::Shell& shell) { tabulane::shell::install(shell); };
  tabulane::shell::run_app(argc, argv, extras);
}
