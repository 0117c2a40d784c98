// The GTK shell end to end: a real window and WebKit view on a page of the
// test's own, driven through the page's own fetch calls on the custom scheme,
// with the real GTK dialogs answered by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <new>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "bridge/events.h"
#include "dispatch/call_body.h"
#include "dispatch/dispatch.h"
#include "page_script.h"
#include "shell/builder.h"
#include "shell/shell.h"
#include "updater/configured_updater.h"
#include "shell_test_env.h"

namespace tabulane::shell {
namespace {

using Json = nlohmann::json;

constexpr const char* kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>shell test page</title></head>
<body style="margin:0">
<a id="blank" href="https://example.org/blank" target="_blank">blank</a>
<a id="plain" href="https://example.org/plain">plain</a>
<a id="file" href="file:///etc/passwd" target="_blank">file</a>
<div id="zone" style="position:fixed;left:0;top:0;right:0;bottom:0"></div>
<script src="/assets/test.js"></script>
</body></html>)HTML";

constexpr const char* kScript = R"JS(
window.__events = [];
window.__TABULANE_EVENT__ = function (name, payload) { window.__events.push([name, payload]); };
window.call = async function (name, args, key) {
  const ipc = window.__TABULANE_IPC__;
  const r = await fetch(ipc.base + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Tabulane-Key": key === undefined ? ipc.key : key },
    body: JSON.stringify(args === undefined ? {} : args),
  });
  const text = await r.text();
  return { status: r.status, body: text === "" ? null : JSON.parse(text) };
};
window.send = async function (name, body, type, key) {
  const ipc = window.__TABULANE_IPC__;
  const r = await fetch(ipc.base + encodeURIComponent(name), {
    method: "POST",
    headers: { "Content-Type": type || "application/json", "X-Tabulane-Key": key === undefined ? ipc.key : key },
    body: body,
  });
  return { status: r.status, text: await r.text() };
};
)JS";

class TestAssets : public app::PageAssets {
 public:
  std::optional<app::ServedFile> lookup(std::string_view path) const override {
    if (path == "/index.html") return app::ServedFile{"text/html; charset=utf-8", kIndex};
    if (path == "/assets/test.js") return app::ServedFile{"text/javascript; charset=utf-8", kScript};
    return std::nullopt;
  }
  std::vector<std::string> paths() const override { return {"/assets/test.js", "/index.html"}; }
};

// How long a wait for what a test expects may last before the test goes on
// (and its check fails). Long, because a loaded machine may take many times
// longer to show a dialog or run a page script; a wait ends once its
// condition holds.
constexpr int kWaitMs = 120000;

void pump_until(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    if (done()) break;
    g_usleep(5000);
  }
}

void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

template <class Pred>
GtkWindow* find_dialog(Pred pred, int timeout_ms = kWaitMs) {
  GtkWindow* found = nullptr;
  pump_until(
      [&] {
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l != nullptr; l = l->next) {
          auto* w = GTK_WINDOW(l->data);
          if (gtk_widget_get_visible(GTK_WIDGET(w)) && pred(w)) found = w;
        }
        g_list_free(all);
        return found != nullptr;
      },
      timeout_ms);
  return found;
}

GtkWindow* find_message_box() {
  return find_dialog([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); });
}
GtkWindow* find_file_chooser() {
  return find_dialog([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
}

// Waits until the chooser would hand over `path` (the file name it would give
// on accept: it takes a folder asynchronously); false if it never does.
bool chooser_gives(GtkWindow* d, const std::string& path) {
  bool same = false;
  pump_until([&] {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    same = name != nullptr && path == name;
    g_free(name);
    return same;
  });
  return same;
}

std::string message_text(GtkWindow* w) {
  gchar* text = nullptr;
  g_object_get(w, "text", &text, nullptr);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

std::string button_label(GtkWindow* w, int response) {
  GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), response);
  return b && GTK_IS_BUTTON(b) ? gtk_button_get_label(GTK_BUTTON(b)) : "";
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string touch(const std::string& name) {
  std::string path = shell_test::home() + "/files/" + name;
  std::ofstream(path) << "x";
  return path;
}

// A tray service of the test's own (the shell has none; its operations are
// granted): "new" throws, "get_by_id" answers a text that is not valid UTF-8.
class ThrowingTrayService : public ShellService {
 public:
  std::string_view name() const override { return "tray"; }
  bool run(bridge::ShellCall& call, dispatch::Responder& respond) override {
    if (call.operation == "new") throw std::bad_alloc();
    if (call.operation == "get_by_id") {
      respond(dispatch::Reply::success(dispatch::ReplyJson("窗口\xFF")));
      return true;
    }
    return false;
  }
};

// The program's commands, and one that throws.
bool test_commands(dispatch::PageCall call, dispatch::Responder respond) {
  if (call.name == "shell_test_throw") throw std::runtime_error("命令坏了");
  return dispatch::dispatch_command(std::move(call), std::move(respond));
}

class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new app::AppContext(app::build_app_context(std::make_unique<TestAssets>()));
    ShellBuilder builder;
    register_services(builder);
    builder.register_service([](ShellHost&) -> std::unique_ptr<ShellService> {
      return std::make_unique<ThrowingTrayService>();
    });
    builder.set_call_handler(&test_commands);
    auto up = updater::make_configured_updater(*context_, "");
    ASSERT_TRUE(up.ok()) << up.error();
    builder.set_updater(std::move(up).value());
    auto shell = Shell::create(*context_, std::move(builder));
    ASSERT_TRUE(shell.ok()) << shell.error();
    shell_ = std::move(shell).value().release();
    pump_until([] { return shell_->page_loaded(); });
    ASSERT_TRUE(shell_->page_loaded());
  }

  // Runs an async function body in the page; returns its value as JSON.
  static Json page(const std::string& body) {
    auto r = run_page_script(shell_->view(), body, kWaitMs);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? Json::parse(*r) : Json();
  }

  // Starts a call in the page without waiting for it; collect() awaits it.
  static void start(const std::string& name, const Json& args) {
    page("window.__answered = false; window.__pending = call(" + Json(name).dump() + ", " + args.dump() +
         "); window.__pending.then(() => { window.__answered = true; }); return true;");
  }
  static Json collect() { return page("return await window.__pending;"); }
  static bool answered() { return page("return window.__answered;") == true; }

  static Json ok(const Json& reply) {
    EXPECT_EQ(reply["status"], 200) << reply.dump();
    return reply["body"];
  }

  static inline app::AppContext* context_ = nullptr;
  static inline Shell* shell_ = nullptr;
};

TEST_F(ShellTest, WindowTitleAndSize) {
  EXPECT_STREQ(gtk_window_get_title(shell_->window()), "Tabulane");
  int w = 0, h = 0;
  gtk_window_get_size(shell_->window(), &w, &h);
  EXPECT_EQ(w, 980);
  EXPECT_EQ(h, 820);
  EXPECT_TRUE(gtk_window_get_resizable(shell_->window()));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shell_->window())));
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->view()), "tabulane://localhost/index.html");
}

TEST_F(ShellTest, CallsTravelThroughTheScheme) {
  Json r = page(R"JS(
    return {
      command: await call("is_debug_build"),
      unknown: await call("Merge_excel"),
      args: await call("list_sheet_columns", {path: "a", sheetName: "s", headerRow: "1"}),
      version: await call("plugin:app|version"),
      name: await call("plugin:app|name"),
      refused: await call("plugin:window|maximize"),
      badJson: await fetch(window.__TABULANE_IPC__.base + "is_debug_build", {method: "POST",
        headers: {"X-Tabulane-Key": window.__TABULANE_IPC__.key}, body: "{"}).then(r => r.status),
      missing: await fetch("/nothing/here").then(r => r.status),
      getCall: await fetch(window.__TABULANE_IPC__.base + "is_debug_build").then(r => r.status),
      ipcFrozen: Object.isFrozen(window.__TABULANE_IPC__),
      keyLength: window.__TABULANE_IPC__.key.length,
    };)JS");
  EXPECT_EQ(r["command"], (Json{{"status", 200}, {"body", false}}));
  EXPECT_EQ(r["unknown"], (Json{{"status", 400}, {"body", "Command Merge_excel not found"}}));
  EXPECT_EQ(r["args"]["status"], 400);
  EXPECT_EQ(r["args"]["body"].get<std::string>().rfind("invalid args `headerRow` for command `list_sheet_columns`", 0), 0u);
  EXPECT_EQ(r["version"], (Json{{"status", 200}, {"body", "0.1.25"}}));
  EXPECT_EQ(r["name"], (Json{{"status", 200}, {"body", "Tabulane"}}));
  EXPECT_EQ(r["refused"], (Json{{"status", 400}, {"body", "Command plugin:window|maximize not allowed by ACL"}}));
  EXPECT_EQ(r["badJson"], 400);
  EXPECT_EQ(r["missing"], 404);
  EXPECT_EQ(r["getCall"], 405);
  EXPECT_EQ(r["ipcFrozen"], true);
  EXPECT_EQ(r["keyLength"], 20);
}

TEST_F(ShellTest, WrongKeyGetsNoAnswer) {
  // Whatever the body holds: it is never read, so bad JSON is not answered either.
  Json r = page(R"JS(
    const settle = (p) => Promise.race([p.then(() => "answered", () => "rejected"),
                                        new Promise((resolve) => setTimeout(() => resolve("no answer"), 1500))]);
    return [await settle(call("plugin:app|version", {}, "AAAAAAAAAAAAAAAAAAAA")),
            await settle(send("is_debug_build", "{", "application/json", "AAAAAAAAAAAAAAAAAAAA")),
            await settle(send("write_merge_file", '{"path":"/tmp/never","data":[1,2]}', "application/json", ""))];)JS");
  EXPECT_EQ(r, (Json{"no answer", "no answer", "no answer"}));
  EXPECT_FALSE(std::ifstream("/tmp/never").good());
}

// The calls whose answers the development server must give alike, from the
// table the end-to-end tests run against it (tests/shell/parity_cases.json).
TEST_F(ShellTest, AnswersAsTheDevelopmentServerDoes) {
  std::ifstream in(TABULANE_PARITY_CASES);
  const Json table = Json::parse(in);
  auto type_of = [](const Json& v) -> std::string {
    if (v.is_null()) return "null";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    if (v.is_boolean()) return "boolean";
    if (v.is_number()) return "number";
    return "string";
  };
  for (const Json& c : table["cases"]) {
    const std::string label = c["name"].get<std::string>() + " " + c["body"].get<std::string>();
    Json got = page("return await send(" + c["name"].dump() + ", " + c["body"].dump() + ", " +
                    (c.contains("contentType") ? c["contentType"].dump() : std::string("undefined")) + ");");
    const Json& expect = c["expect"];
    EXPECT_EQ(got["status"], expect["status"]) << label << ": " << got.dump();
    const Json value = nlohmann::ordered_json::parse(got["text"].get<std::string>(), nullptr, false);
    if (expect.contains("body")) {
      EXPECT_EQ(value, expect["body"]) << label;
    }
    if (expect.contains("type")) {
      EXPECT_EQ(type_of(value), expect["type"]) << label;
    }
    if (expect.contains("keys")) {
      auto ordered = nlohmann::ordered_json::parse(got["text"].get<std::string>());
      Json keys = Json::array();
      for (auto& [k, v] : ordered.items()) keys.push_back(k);
      EXPECT_EQ(keys, expect["keys"]) << label;
    }
  }
}

// A file read into the page and written back through the scheme: the reply
// streams as WebKit reads it, the body is read a chunk at a time.
TEST_F(ShellTest, BytesTravelBothWaysWhole) {
  const std::string source = shell_test::home() + "/files/bytes-in.bin";
  const std::string target = shell_test::home() + "/files/bytes-out.bin";
  std::string data(3 * 1024 * 1024 + 5, '\0');
  uint32_t x = 12345;
  for (char& c : data) c = char((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(source, std::ios::binary) << data;
  Json r = page(R"JS(
    const read = await call("read_file_bytes", {path: )JS" + Json(source).dump() + R"JS(});
    const bytes = read.body;
    const wrote = await call("write_merge_file", {path: )JS" + Json(target).dump() + R"JS(, data: bytes});
    const empty = await call("read_file_bytes", {path: "/dev/null"});
    return {status: read.status, length: bytes.length, first: bytes.slice(0, 4), wrote, empty};)JS");
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["length"], data.size());
  EXPECT_EQ(r["first"], (Json{uint8_t(data[0]), uint8_t(data[1]), uint8_t(data[2]), uint8_t(data[3])}));
  EXPECT_EQ(r["wrote"], (Json{{"status", 200}, {"body", nullptr}}));
  EXPECT_EQ(r["empty"]["status"], 400);  // not a regular file
  std::ifstream out(target, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(out)), {});
  EXPECT_TRUE(back == data);
}

// A page that accepts byte frames gets a reply's byte arrays through the
// scheme as bytes after the reply's JSON, and sends its own the same way:
// the file read and written back is the same file, byte for byte.
TEST_F(ShellTest, ByteFramesTravelBothWaysWhole) {
  const std::string source = shell_test::home() + "/files/frames-in.bin";
  const std::string target = shell_test::home() + "/files/frames-out.bin";
  std::string data(2 * 1024 * 1024 + 3, '\0');
  uint32_t x = 777;
  for (char& c : data) c = char((x = x * 1103515245u + 12345u) >> 24);
  std::ofstream(source, std::ios::binary) << data;
  Json r = page(R"JS(
    const ipc = window.__TABULANE_IPC__;
    const post = (name, body, type) => fetch(ipc.base + name, {
      method: "POST",
      headers: { "Content-Type": type, Accept: "application/x-tabulane-frames", "X-Tabulane-Key": ipc.key },
      body,
    });
    const res = await post("read_file_bytes", JSON.stringify({ path: )JS" + Json(source).dump() + R"JS( }), "application/json");
    const buf = new Uint8Array(await res.arrayBuffer());
    const view = new DataView(buf.buffer);
    let at = 4;
    const take = () => { const n = view.getUint32(at, true); at += 4; const part = buf.subarray(at, at + n); at += n; return part; };
    const text = (b) => new TextDecoder().decode(b);
    const magic = text(buf.subarray(0, 4));
    const json = text(take());
    const count = view.getUint32(at, true);
    at += 4;
    const path = text(take());
    const bytes = take();
    const ended = at === buf.length;

    const enc = new TextEncoder();
    const count4 = (n) => { const b = new Uint8Array(4); new DataView(b.buffer).setUint32(0, n, true); return b; };
    const args = enc.encode(JSON.stringify({ path: )JS" + Json(target).dump() + R"JS(, data: null }));
    const key = enc.encode('["data"]');
    const parts = [enc.encode("TBF1"), count4(args.length), args, count4(1), count4(key.length), key, count4(bytes.length), bytes];
    const body = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let put = 0;
    for (const p of parts) { body.set(p, put); put += p.length; }
    const wrote = await post("write_merge_file", body, "application/x-tabulane-frames");
    const cut = await post("write_merge_file", body.subarray(0, body.length - 1), "application/x-tabulane-frames");
    return { status: res.status, type: res.headers.get("Content-Type"), magic, json, count, path, length: bytes.length,
             ended, wrote: [wrote.status, await wrote.text()], cut: [cut.status, await cut.text()] };)JS");
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["type"], "application/x-tabulane-frames");
  EXPECT_EQ(r["magic"], "TBF1");
  EXPECT_EQ(r["json"], "null");
  EXPECT_EQ(r["count"], 1);
  EXPECT_EQ(r["path"], "[]");
  EXPECT_EQ(r["length"], data.size());
  EXPECT_EQ(r["ended"], true);
  EXPECT_EQ(r["wrote"], (Json{200, "null"}));
  EXPECT_EQ(r["cut"], (Json{400, Json(dispatch::kBadFramesText).dump()}));
  std::ifstream out(target, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(out)), {});
  EXPECT_TRUE(back == data);
}

// A binary reply (a sheet for the page's tools) reaches the page through the
// scheme as the very bytes the command answered, typed application/octet-stream.
TEST_F(ShellTest, BinaryRepliesArriveAsTheirBytes) {
  // Beside the dialog tests' folder, not in it: they count what it holds.
  const std::string workbook = shell_test::home() + "/grid.xlsx";
  {
    std::ifstream in(std::string(TABULANE_SOURCE_DIR) + "/tests/fixtures/page_tools/date_table_1904.xlsx", std::ios::binary);
    std::ofstream(workbook, std::ios::binary) << in.rdbuf();
  }
  auto direct = dispatch::call_command("read_sheet_grid", Json{{"path", workbook}});
  ASSERT_TRUE(direct.ok);
  Json r = page(R"JS(
    const ipc = window.__TABULANE_IPC__;
    const res = await fetch(ipc.base + "read_sheet_grid", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tabulane-Key": ipc.key },
      body: JSON.stringify({ path: )JS" + Json(workbook).dump() + R"JS( }),
    });
    const bytes = new Uint8Array(await res.arrayBuffer());
    let sum = 0;
    for (const b of bytes) sum = (sum * 31 + b) % 1000000007;
    return { status: res.status, type: res.headers.get("Content-Type"), size: bytes.length, sum };)JS");
  uint64_t sum = 0;
  for (size_t i = 0; i < direct.body.size; ++i) sum = (sum * 31 + direct.body.data[i]) % 1000000007;
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["type"], "application/octet-stream");
  EXPECT_EQ(r["size"], direct.body.size);
  EXPECT_EQ(r["sum"], sum);
}

// The window queries read the real GTK window.
TEST_F(ShellTest, WindowQueriesReadTheWindow) {
  Json r = page(R"JS(return {
      size: await call("plugin:window|inner_size"),
      scale: await call("plugin:window|scale_factor"),
      title: await call("plugin:window|title"),
      visible: await call("plugin:window|is_visible"),
      webview: await call("plugin:webview|webview_size"),
    };)JS");
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell_->window()));
  int w = 0, h = 0;
  gtk_window_get_size(shell_->window(), &w, &h);
  EXPECT_EQ(r["size"]["body"], (Json{{"width", w * scale}, {"height", h * scale}}));
  EXPECT_EQ(r["scale"]["body"], double(scale));
  EXPECT_EQ(r["title"]["body"], "Tabulane");
  EXPECT_EQ(r["visible"]["body"], true);
  GtkWidget* view = GTK_WIDGET(shell_->view());
  EXPECT_EQ(r["webview"]["body"], (Json{{"width", gtk_widget_get_allocated_width(view) * scale},
                                        {"height", gtk_widget_get_allocated_height(view) * scale}}));
}

TEST_F(ShellTest, OpenDialogMultipleAndCancel) {
  std::string a = touch("a.xlsx"), b = touch("B.XLSX");
  touch("c.xls");
  start("plugin:dialog|open",
        {{"multiple", true},
         {"filters", {{{"name", "Excel 工作簿"}, {"extensions", {"xlsx"}}}}},
         {"defaultPath", shell_test::home() + "/files"}});
  GtkWindow* d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  EXPECT_EQ(button_label(d, GTK_RESPONSE_ACCEPT), "打开");
  EXPECT_EQ(button_label(d, GTK_RESPONSE_CANCEL), "取消");
  // The filter takes .xlsx in any letter case and nothing else.
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  for (auto [name, want] : {std::pair{"a.xlsx", true}, {"B.XLSX", true}, {"x.XlSx", true}, {"c.xls", false},
                            {"xlsx", false}}) {
    GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
    EXPECT_EQ(bool(gtk_file_filter_filter(filter, &info)), want) << name;
  }
  // Select everything the dialog shows: the filter leaves out c.xls. The
  // folder loads asynchronously, so the selection is made until it holds
  // both files.
  pump_until([&] {
    gtk_file_chooser_select_all(chooser);
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    guint n = g_slist_length(files);
    g_slist_free_full(files, g_free);
    return n == 2;
  });
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  Json picked = ok(collect());
  ASSERT_TRUE(picked.is_array()) << picked.dump();
  std::vector<std::string> paths = picked.get<std::vector<std::string>>();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{b, a}));

  start("plugin:dialog|open", {{"multiple", false}});
  d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(ok(collect()), Json());

  start("plugin:dialog|open", {{"directory", true}, {"title", "选择输出文件夹"}});
  d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(gtk_window_get_title(d), "选择输出文件夹");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(ok(collect()), Json());
}

TEST_F(ShellTest, SaveDialogAppendsTheExtensionAndConfirmsOverwrite) {
  std::string folder = shell_test::home() + "/files";
  Json filters = {{{"name", "Excel 工作簿"}, {"extensions", {"xlsx"}}}};
  start("plugin:dialog|save", {{"defaultPath", folder + "/结果"}, {"filters", filters}});
  GtkWindow* d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(button_label(d, GTK_RESPONSE_ACCEPT), "保存");
  ASSERT_TRUE(chooser_gives(d, folder + "/结果"));
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(ok(collect()), folder + "/结果.xlsx");

  // The chosen name exists, typed in full or completed: the shell asks first.
  // 是 answers with the path; 否 goes back to the chooser, which then takes
  // the same name again, another name, or a cancel.
  touch("已有.xlsx");
  auto accept_and_confirm = [](GtkWindow* chooser, int answer) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    GtkWindow* confirm = find_message_box();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(message_text(confirm), "文件“已有.xlsx”已存在，是否替换？");
    EXPECT_EQ(button_label(confirm, GTK_RESPONSE_NO), "否");
    gtk_dialog_response(GTK_DIALOG(confirm), answer);
  };
  struct Case {
    const char* name;
    int after_no;  // what the chooser gets once 否 brought it back
    Json want;
  } cases[] = {{"已有", GTK_RESPONSE_ACCEPT, Json(folder + "/已有.xlsx")},
               {"已有.xlsx", GTK_RESPONSE_ACCEPT, Json(folder + "/已有.xlsx")},
               {"已有", GTK_RESPONSE_CANCEL, Json()},
               {"已有", GTK_RESPONSE_APPLY, Json(folder + "/新的.xlsx")}};
  for (const Case& c : cases) {
    start("plugin:dialog|save", {{"defaultPath", folder + "/" + c.name}, {"filters", filters}});
    d = find_file_chooser();
    ASSERT_NE(d, nullptr);
    pump_for(300);
    accept_and_confirm(d, GTK_RESPONSE_NO);
    // A grace time for a wrong answer to show; a slow machine only makes the
    // check weaker, never false.
    pump_for(300);
    ASSERT_EQ(find_file_chooser(), d) << c.name;  // the same chooser, still open
    EXPECT_FALSE(answered()) << c.name;
    if (c.after_no == GTK_RESPONSE_ACCEPT) {
      accept_and_confirm(d, GTK_RESPONSE_YES);
    } else if (c.after_no == GTK_RESPONSE_APPLY) {  // a name that does not exist
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "新的");
      gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_response(GTK_DIALOG(d), c.after_no);
    }
    EXPECT_EQ(ok(collect()), c.want) << c.name;
    pump_until([&] { return find_dialog([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }, 0) == nullptr; });
  }
}

// GTK gives file names as the file system's bytes. One that is not valid
// UTF-8 cannot reach the page unchanged, and a repaired one would name
// another file: the pick is refused with a text that shows the name.
TEST_F(ShellTest, DialogsRefuseANameThatIsNotUtf8) {
  std::string folder = shell_test::home() + "/files-bad";
  std::string bad_dir = folder + "/目录\xFF";
  g_mkdir_with_parents(bad_dir.c_str(), 0700);
  std::string bad_file = folder + "/坏\xFE名.xlsx";
  std::ofstream(bad_file) << "x";
  const std::string r = "\xEF\xBF\xBD";

  start("plugin:dialog|open", {{"defaultPath", folder}});
  GtkWindow* d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  // The folder loads asynchronously: the file is selected until it is picked.
  pump_until([&] {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(d), bad_file.c_str());
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
    bool picked = name != nullptr && bad_file == name;
    g_free(name);
    return picked;
  });
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  Json refused = collect();
  EXPECT_EQ(refused, (Json{{"status", 400},
                           {"body", "无法使用所选的“" + folder + "/坏" + r + "名.xlsx”：它的路径不是有效的 UTF-8 文本，请先将它重命名。"}}));

  start("plugin:dialog|save", {{"defaultPath", "结果.xlsx"}});
  d = find_file_chooser();
  ASSERT_NE(d, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), bad_dir.c_str());
  ASSERT_TRUE(chooser_gives(d, bad_dir + "/结果.xlsx"));
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  refused = collect();
  EXPECT_EQ(refused["status"], 400) << refused.dump();
  EXPECT_EQ(refused["body"], "无法使用所选的“" + folder + "/目录" + r + "/结果.xlsx”：它的路径不是有效的 UTF-8 文本，请先将它重命名。");
}

// An exception in a shell service or a command answers its call with the
// failure text; the window keeps serving calls. Replies that are not valid
// UTF-8 reach the page repaired by the one rule.
TEST_F(ShellTest, ExceptionsAndBadTextBecomeAnswers) {
  ::testing::internal::CaptureStderr();
  Json r = page(R"JS(return {
      service: await call("plugin:tray|new"),
      command: await call("shell_test_throw"),
      text: await call("plugin:tray|get_by_id"),
      after: await call("is_debug_build"),
    };)JS");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r["service"], (Json{{"status", 400}, {"body", "内存不足，操作未能完成。"}}));
  EXPECT_EQ(r["command"], (Json{{"status", 400}, {"body", "内部错误：命令坏了"}}));
  EXPECT_EQ(r["text"], (Json{{"status", 200}, {"body", "窗口\xEF\xBF\xBD"}}));
  EXPECT_EQ(r["after"], (Json{{"status", 200}, {"body", false}}));
  EXPECT_NE(err.find("内存不足"), std::string::npos) << err;
}

TEST_F(ShellTest, ADeepBodyIsRefusedAsAnArgumentFailure) {
  Json r = page(R"JS(
    const deep = "[".repeat(100000) + "]".repeat(100000);
    const send = (name, body) => fetch(window.__TABULANE_IPC__.base + name, {method: "POST",
      headers: {"X-Tabulane-Key": window.__TABULANE_IPC__.key}, body}).then(async (r) => [r.status, await r.json()]);
    return {
      command: await send("list_excel_sheets", '{"path":' + deep + '}'),
      service: await send(encodeURIComponent("plugin:event|listen"), '{"event":' + deep + '}'),
      shallow: await send("list_excel_sheets", '{"path":' + "[".repeat(126) + "]".repeat(126) + '}'),
    };)JS");
  EXPECT_EQ(r["command"], (Json{400, "invalid args `path` for command `list_excel_sheets`: recursion limit exceeded at line 1 column 135"}));
  EXPECT_EQ(r["service"], (Json{400, "invalid args `event` for command `listen`: recursion limit exceeded at line 1 column 136"}));
  EXPECT_EQ(r["shallow"][0], 400);
  EXPECT_EQ(r["shallow"][1].get<std::string>().rfind("invalid args `path` for command `list_excel_sheets`: invalid type: sequence", 0), 0u)
      << r.dump();
}

TEST_F(ShellTest, MessageBoxesAndAlert) {
  struct Case {
    const char* buttons;
    int response;
    bool want;
  } cases[] = {{"yesNo", GTK_RESPONSE_YES, true}, {"yesNo", GTK_RESPONSE_NO, false},
               {"yesNo", GTK_RESPONSE_DELETE_EVENT, false}, {"ok", GTK_RESPONSE_OK, true}};
  for (const auto& c : cases) {
    start("plugin:dialog|message",
          {{"message", "导出成功！\n\n是否打开所在文件夹？"}, {"title", "导出完成"}, {"kind", "info"}, {"buttons", c.buttons}});
    GtkWindow* box = find_message_box();
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(gtk_window_get_title(box), "导出完成");
    EXPECT_EQ(message_text(box), "导出成功！\n\n是否打开所在文件夹？");
    if (std::string(c.buttons) == "yesNo") {
      EXPECT_EQ(button_label(box, GTK_RESPONSE_YES), "是");
      EXPECT_EQ(button_label(box, GTK_RESPONSE_NO), "否");
    } else {
      EXPECT_EQ(button_label(box, GTK_RESPONSE_OK), "确定");
    }
    gtk_dialog_response(GTK_DIALOG(box), c.response);
    EXPECT_EQ(ok(collect()), c.want) << c.buttons << " " << c.response;
  }

  Json bad = page(R"JS(return await call("plugin:dialog|message", {message: "x", kind: "fatal"});)JS");
  EXPECT_EQ(bad["status"], 400);
  bad = page(R"JS(return await call("plugin:dialog|message", {title: "x"});)JS");
  EXPECT_EQ(bad["body"], "command message missing required key message");

  page(R"JS(window.alert("剪贴板写入失败"); return true;)JS");
  GtkWindow* box = find_message_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(message_text(box), "剪贴板写入失败");
  EXPECT_EQ(button_label(box, GTK_RESPONSE_OK), "确定");
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
}

TEST_F(ShellTest, OpenUrlWithinScopeOnly) {
  std::remove(shell_test::opened_log().c_str());
  Json r = page(R"JS(return {
      https: await call("plugin:opener|open_url", {url: "https://example.org/a?b=1&c=$(id)"}),
      mail: await call("plugin:opener|open_url", {url: "mailto:someone@example.org"}),
      file: await call("plugin:opener|open_url", {url: "file:///etc/passwd"}),
      ftp: await call("plugin:opener|open_url", {url: "ftp://x"}),
      none: await call("plugin:opener|open_url", {}),
    };)JS");
  EXPECT_EQ(r["https"]["status"], 200);
  EXPECT_EQ(r["mail"]["status"], 200);
  EXPECT_EQ(r["file"], (Json{{"status", 400}, {"body", "Not allowed to open url file:///etc/passwd"}}));
  EXPECT_EQ(r["ftp"], (Json{{"status", 400}, {"body", "Not allowed to open url ftp://x"}}));
  EXPECT_EQ(r["none"]["status"], 400);
  pump_until([] { return read_lines(shell_test::opened_log()).size() >= 2; });
  auto lines = read_lines(shell_test::opened_log());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"https://example.org/a?b=1&c=$(id)", "mailto:someone@example.org"}));
}

TEST_F(ShellTest, LinkClicksLeaveThroughTheOpener) {
  std::remove(shell_test::opened_log().c_str());
  Json r = page(R"JS(
    const click = (id, init) => document.getElementById(id).dispatchEvent(
      new MouseEvent("click", Object.assign({bubbles: true, cancelable: true, button: 0}, init)));
    click("plain", {ctrlKey: true});
    click("blank", {});
    click("file", {});
    await new Promise((r) => setTimeout(r, 500));
    return location.href;)JS");
  EXPECT_EQ(r, "tabulane://localhost/index.html");
  pump_until([] { return read_lines(shell_test::opened_log()).size() >= 2; });
  pump_for(300);  // a grace time for a wrong third one
  auto lines = read_lines(shell_test::opened_log());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"https://example.org/blank", "https://example.org/plain"}));
  // A plain click on a plain link would navigate away: the shell refuses it.
  page(R"JS(document.getElementById("plain").click(); await new Promise((r) => setTimeout(r, 500)); return 1;)JS");
  pump_for(200);
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->view()), "tabulane://localhost/index.html");
}

// org.freedesktop.FileManager1 of the test, on the private session bus.
struct FakeFileManager {
  std::vector<std::string> shown;
  guint owner = 0;
  guint object = 0;
  GDBusConnection* bus = nullptr;

  void start() {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer self) {
          GVariantIter* iter = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(params, "(as&s)", &iter, &startup);
          const gchar* uri = nullptr;
          while (g_variant_iter_next(iter, "&s", &uri)) static_cast<FakeFileManager*>(self)->shown.push_back(uri);
          g_variant_iter_free(iter);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                               this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    bool acquired = false;
    owner = g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         +[](GDBusConnection*, const gchar*, gpointer flag) { *static_cast<bool*>(flag) = true; },
                                         nullptr, &acquired, nullptr);
    pump_until([&] { return acquired; });
    ASSERT_TRUE(acquired);
  }
  void stop() {
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus, object);
    // Gone once the bus says the name has no owner (it handles this
    // connection's messages in order, the release first).
    pump_until([&] {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", g_variant_new("(s)", "org.freedesktop.FileManager1"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      gboolean owned = TRUE;
      if (r != nullptr) {
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
      }
      return !owned;
    });
    g_object_unref(bus);
  }
};

TEST_F(ShellTest, RevealThroughTheFileManagerElseOpenTheFolder) {
  std::string file = touch("输出 结果.xlsx");
  std::string folder = shell_test::home() + "/files";
  FakeFileManager fm;
  fm.start();
  Json args = {{"paths", {file}}};
  Json r = page("return await call(\"plugin:opener|reveal_item_in_dir\", " + args.dump() + ");");
  EXPECT_EQ(r["status"], 200) << r.dump();
  ASSERT_EQ(fm.shown.size(), 1u);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  EXPECT_EQ(fm.shown[0], uri);
  g_free(uri);
  fm.stop();

  std::remove(shell_test::opened_log().c_str());
  r = page("return await call(\"plugin:opener|reveal_item_in_dir\", " + args.dump() + ");");
  EXPECT_EQ(r["status"], 200) << r.dump();
  pump_until([] { return !read_lines(shell_test::opened_log()).empty(); });
  // The handler gets the folder (GIO hands a local file over as its path).
  auto opened = read_lines(shell_test::opened_log());
  ASSERT_EQ(opened.size(), 1u);
  gchar* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  EXPECT_TRUE(opened[0] == folder || opened[0] == folder_uri) << opened[0];
  g_free(folder_uri);

  r = page(R"JS(return await call("plugin:opener|reveal_item_in_dir", {paths: ["/no/such/file.xlsx"]});)JS");
  EXPECT_EQ(r["status"], 400);
  r = page(R"JS(return await call("plugin:opener|reveal_item_in_dir", {paths: ["relative.xlsx"]});)JS");
  EXPECT_EQ(r["status"], 400);
}

TEST_F(ShellTest, EventsFromAWorkerThreadArriveInOrder) {
  Json r = page(R"JS(window.__events = []; return await call("plugin:event|listen", {event: "seq"});)JS");
  ASSERT_EQ(r["status"], 200);
  bridge::emit_event("unheard", 1);
  std::thread worker([] {
    for (int i = 0; i < 300; ++i) bridge::emit_event("seq", Json{{"i", i}, {"text", "片段 </script> \u2028"}});
  });
  worker.join();
  Json events;
  pump_until([&] {
    events = page("return window.__events;");
    return events.size() >= 300;
  });
  ASSERT_EQ(events.size(), 300u);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(events[i][0], "seq");
    EXPECT_EQ(events[i][1]["i"], i);
  }
  EXPECT_EQ(events[0][1]["text"], "片段 </script> \u2028");
  page(R"JS(return await call("plugin:event|unlisten", {event: "seq"});)JS");
}

TEST_F(ShellTest, DroppedFilesReachThePageAndDoNotNavigate) {
  std::string a = touch("drop one.xlsx"), b = touch("两个.xlsx");
  Json r = page(R"JS(window.__events = []; return await call("plugin:event|listen", {event: "drag-drop"});)JS");
  ASSERT_EQ(r["status"], 200);
  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell_->view())), &ox, &oy);
  std::string cmd = std::string(TABULANE_DRAG_SOURCE) + " " + std::to_string(ox + 300) + " " +
                    std::to_string(oy + 200) + " '" + a + "' '" + b + "'";
  GPid pid = 0;
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(cmd.c_str(), nullptr, &argv, nullptr));
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
  g_strfreev(argv);
  bool exited = false;
  g_child_watch_add(pid, +[](GPid, gint, gpointer flag) { *static_cast<bool*>(flag) = true; }, &exited);
  pump_until([&] { return exited; });
  // The drop reaches the page after the drag source has let go.
  Json events;
  pump_until([&] {
    events = page("return window.__events;");
    return !events.empty() && events.back()[1]["type"] == "drop";
  });
  std::vector<std::string> types;
  for (const auto& e : events) {
    EXPECT_EQ(e[0], "drag-drop");
    types.push_back(e[1]["type"]);
  }
  ASSERT_GE(types.size(), 3u) << events.dump();
  EXPECT_EQ(types.front(), "enter");
  EXPECT_EQ(types.back(), "drop");
  EXPECT_NE(std::find(types.begin(), types.end(), "over"), types.end());
  EXPECT_EQ(std::find(types.begin(), types.end(), "leave"), types.end());
  EXPECT_EQ(events.front()[1]["paths"], (Json{a, b}));
  EXPECT_EQ(events.back()[1]["paths"], (Json{a, b}));
  // The drag source ends a few pixels past the point it aimed at.
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell_->view()));
  double x = events.back()[1]["position"]["x"], y = events.back()[1]["position"]["y"];
  EXPECT_GE(x, 300 * scale);
  EXPECT_LE(x, 310 * scale);
  EXPECT_GE(y, 200 * scale);
  EXPECT_LE(y, 210 * scale);
  EXPECT_STREQ(webkit_web_view_get_uri(shell_->view()), "tabulane://localhost/index.html");
}

TEST_F(ShellTest, FsRefusesEveryPathAndUpdaterAnswersOffTheMainThread) {  // more in the parity table
  Json r = page(R"JS(return {
      read: await call("plugin:fs|read_file", {path: "/etc/hostname"}),
      exists: await call("plugin:fs|exists", {path: "/"}),
      scope: await call("plugin:fs|scope-app-index"),
      download: await call("plugin:updater|download", {rid: 7, onEvent: "updater-test"}),
    };)JS");
  EXPECT_EQ(r["read"], (Json{{"status", 400}, {"body", "forbidden path: /etc/hostname"}}));
  EXPECT_EQ(r["exists"], (Json{{"status", 400}, {"body", "forbidden path: /"}}));
  EXPECT_EQ(r["scope"], (Json{{"status", 400}, {"body", "Command scope-app-index not found"}}));
  EXPECT_EQ(r["download"], (Json{{"status", 400}, {"body", "resource id 7 is invalid"}}));
}

// Last: ends the event loop through the page.
TEST_F(ShellTest, ProcessExitEndsTheLoopWithItsCode) {
  start("plugin:process|exit", {{"code", 3}});
  EXPECT_EQ(shell_->run(), 3);
}

}  // namespace
}  // namespace tabulane::shell
