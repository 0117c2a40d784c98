// The desktop shell: the GTK window `main` with its WebKit web view showing
// the embedded page from tabulane://localhost/, the page's calls carried as
// POST tabulane://localhost/ipc/<name> (key in X-Tabulane-Key) into the
// bridge, the shell services, backend events, and the window's file drops.
// Everything here runs on the GTK main thread; gtk_init must have run.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "bridge/bridge.h"
#include "dispatch/call_body.h"
#include "shell/builder.h"
#include "shell/services.h"

namespace tabulane::shell {

inline constexpr const char* kPageOrigin = "tabulane://localhost";

struct SchemeReply;

class Shell {
 public:
  // Creates the main window from the context's window settings and starts
  // loading the page. `context` must outlive the shell.
  static Result<std::unique_ptr<Shell>> create(const app::AppContext& context, ShellBuilder builder);
  // Closes the window if it is still open, then ends the command thread:
  // the running command completes, queued ones are dropped (bridge.h).
  ~Shell();

  // Runs the event loop until the window is closed or quit() is called;
  // returns the exit code.
  int run();
  void quit(int code);

  GtkWindow* window() const { return host_->window; }
  WebKitWebView* view() const { return host_->view; }
  bool page_loaded() const { return loaded_; }
  // Program commands waiting to start behind the running one.
  size_t pending_commands() const { return bridge_->pending_commands(); }

 private:
  explicit Shell(const app::AppContext& context);
  Status build_window();
  void install_user_scripts(WebKitUserContentManager* ucm);
  void connect_drops();
  void deliver_events();

  // the custom scheme
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void route_request(const std::shared_ptr<SchemeReply>& reply);
  void serve_asset(const std::shared_ptr<SchemeReply>& reply, const std::string& path);
  void serve_call(const std::shared_ptr<SchemeReply>& reply, const std::string& path);
  void finish_call(const std::shared_ptr<SchemeReply>& reply, std::string name, std::string key,
                   app::CallOrigin origin, dispatch::CallBody body);
  void hold_dropped(const std::shared_ptr<SchemeReply>& reply);
  // A call's body being read, one chunk after another.
  struct BodyRead {
    Shell* shell;
    std::shared_ptr<bool> alive;
    std::shared_ptr<SchemeReply> reply;
    std::string name, key;
    app::CallOrigin origin;
    bool bytes_body;
    bool framed_body;  // frames (dispatch/frames.h), gathered in `raw`
    dispatch::CallBodyReader reader;
    std::vector<uint8_t> raw;
    std::unique_ptr<GInputStream, void (*)(gpointer)> stream;
  };
  void read_body_chunk(BodyRead* read);

  const app::AppContext& context_;
  ShellOptions options_;
  std::string invoke_key_;
  std::unique_ptr<ShellHost> host_;
  std::vector<std::unique_ptr<ShellService>> services_;
  std::unique_ptr<ServiceOperations> operations_;
  std::unique_ptr<bridge::Bridge> bridge_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<std::shared_ptr<SchemeReply>> dropped_;  // calls with a wrong key: never answered
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool quit_requested_ = false;
  bool loaded_ = false;

  std::mutex events_mu_;
  std::deque<std::pair<std::string, std::string>> events_;
  bool events_scheduled_ = false;

  // drag and drop of files from outside the window
  struct Drag {
    bool active = false;
    bool entered = false;
    bool dropping = false;
    std::vector<std::string> paths;
    double x = 0, y = 0;
    guint leave_source = 0;
  } drag_;
  void emit_drag(const char* type, bool with_paths);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                    gpointer);
};

}  // namespace tabulane::shell
