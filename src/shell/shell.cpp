#include "shell/shell.h"

#include <cstdio>

#include "bridge/events.h"
#include "bridge/invoke_key.h"
#include "bridge/own_page.h"
#include "shell/callback_guard.h"
#include "shell/main_thread.h"

namespace tabulane::shell {
namespace {

std::string join_path(const char* base, const char* a, const char* b) {
  char* p = g_build_filename(base, a, b, nullptr);
  std::string s = p;
  g_free(p);
  return s;
}

bool is_own_page(const char* uri) {
  return uri != nullptr && bridge::is_own_page_uri(uri);
}

// Plain C calls only: nothing here can throw.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // links leave through the opener
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    if (!is_own_page(webkit_uri_request_get_uri(req))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

Shell::Shell(const app::AppContext& context) : context_(context) {}

Result<std::unique_ptr<Shell>> Shell::create(const app::AppContext& context, ShellBuilder builder) {
  std::unique_ptr<Shell> shell(new Shell(context));
  shell->options_ = builder.options_;
  shell->invoke_key_ = std::move(builder.key_);
  shell->host_ = std::move(builder.host_);
  shell->services_ = std::move(builder.services_);
  shell->host_->quit = [s = shell.get()](int code) { s->quit(code); };
  shell->operations_ = std::make_unique<ServiceOperations>(shell->services_);
  shell->bridge_ = std::make_unique<bridge::Bridge>(shell->invoke_key_, context, *shell->operations_,
                                                    std::move(builder.handler_));
  RESULT_TRY(shell->build_window());
  return shell;
}

Shell::~Shell() {
  *alive_ = false;
  bridge::event_hub().set_sink(nullptr);
  if (host_ && host_->window != nullptr) {
    g_signal_handlers_disconnect_by_data(host_->window, this);
    gtk_widget_destroy(GTK_WIDGET(host_->window));
  }
  // The window is gone; a command still running completes (a file it writes
  // is whole), the queued ones never start.
  if (bridge_) bridge_->shut_down();
  dropped_.clear();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

Status Shell::build_window() {
  if (context_.config.windows.empty()) return fail("no window in the configuration");
  const app::WindowSettings& w = context_.config.windows.front();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  host_->window = GTK_WINDOW(window);
  gtk_window_set_title(host_->window, w.title.c_str());
  gtk_window_set_default_size(host_->window, int(w.width), int(w.height));
  gtk_window_set_resizable(host_->window, w.resizable);
  gtk_window_set_decorated(host_->window, w.decorations);
  if (context_.default_icon.rgba != nullptr) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.default_icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8,
                                               int(context_.default_icon.width),
                                               int(context_.default_icon.height),
                                               int(context_.default_icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(host_->window, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     shielded("window destroy", [&] {
                       auto* s = static_cast<Shell*>(self);
                       s->host_->window = nullptr;
                       s->host_->view = nullptr;
                       s->quit(0);
                     });
                   }),
                   this);

  // Local storage and the rest of the page's data persist across runs.
  const char* name = context_.config.product_name ? context_.config.product_name->c_str() : "Tabulane";
  std::string data_dir = join_path(g_get_user_data_dir(), name, "webview");
  std::string cache_dir = join_path(g_get_user_cache_dir(), name, "webview");
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(web, "tabulane", &Shell::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tabulane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tabulane");

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  install_user_scripts(ucm);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                            ucm, nullptr));
  g_object_unref(ucm);
  g_object_unref(web);
  host_->view = WEBKIT_WEB_VIEW(view);

  WebKitSettings* settings = webkit_web_view_get_settings(host_->view);
  webkit_settings_set_enable_developer_extras(settings, options_.developer_extras);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (options_.console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     shielded("page load", [&] {
                       auto* s = static_cast<Shell*>(self);
                       if (event == WEBKIT_LOAD_STARTED) {
                         s->loaded_ = false;
                         bridge::event_hub().reset();  // a new page has no listeners yet
                       } else if (event == WEBKIT_LOAD_FINISHED) {
                         s->loaded_ = true;
                       }
                     });
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     std::fprintf(stderr, "tabulane: the page's web process ended; reloading the page\n");
                     webkit_web_view_reload(v);
                   }),
                   nullptr);

  // Called on any thread, under the hub's lock; the idle callback delivers on
  // the main thread.
  bridge::event_hub().set_sink([this, alive = alive_](const std::string& event, const std::string& payload) {
    std::lock_guard lock(events_mu_);
    events_.emplace_back(event, payload);
    if (events_scheduled_) return;
    auto* data = new std::pair<Shell*, std::shared_ptr<bool>>(this, alive);
    events_scheduled_ = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          shielded("event delivery", [&] {
            auto* pair = static_cast<std::pair<Shell*, std::shared_ptr<bool>>*>(data);
            if (*pair->second) pair->first->deliver_events();
          });
          return G_SOURCE_REMOVE;
        },
        data, [](gpointer data) { delete static_cast<std::pair<Shell*, std::shared_ptr<bool>>*>(data); });
  });

  if (w.drag_drop_enabled) connect_drops();
  gtk_container_add(GTK_CONTAINER(window), view);
  std::string start = std::string(kPageOrigin) + "/" + w.url;
  webkit_web_view_load_uri(host_->view, start.c_str());
  if (w.visible) gtk_widget_show_all(window);
  if (w.focus) gtk_widget_grab_focus(view);
  return {};
}

void Shell::install_user_scripts(WebKitUserContentManager* ucm) {
  dispatch::ReplyJson ipc = {{"key", invoke_key_}, {"base", std::string(kPageOrigin) + "/ipc/"}};
  std::string scripts = "window.__TABULANE_IPC__ = Object.freeze(" + dispatch::to_json_text(ipc) + ");\n";
  for (const auto& s : services_) {
    std::string script = s->startup_script();
    if (!script.empty()) scripts += script + "\n";
  }
  // Only the app's own page gets the key and the services' scripts.
  const char* allow[] = {"tabulane://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

void Shell::deliver_events() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mu_);
    batch.swap(events_);
    events_scheduled_ = false;
  }
  if (host_->view == nullptr) return;
  for (const auto& [event, payload] : batch) {
    std::string script = "window.__TABULANE_EVENT__ && window.__TABULANE_EVENT__(" +
                         dispatch::to_json_text(dispatch::ReplyJson(event)) + ", " + payload + ");";
    webkit_web_view_evaluate_javascript(host_->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
}

ShellBuilder::ShellBuilder() : key_(bridge::generate_invoke_key()), host_(std::make_unique<ShellHost>()) {}

void ShellBuilder::register_service(std::unique_ptr<ShellService> (*make)(ShellHost&)) {
  services_.push_back(make(*host_));
}

Result<int> ShellBuilder::run(const app::AppContext& context, const std::function<void(Shell&)>& before_loop) {
  RESULT_ASSIGN_OR_RETURN(auto shell, Shell::create(context, std::move(*this)));
  if (before_loop) before_loop(*shell);
  return shell->run();
}

int Shell::run() {
  if (quit_requested_ || host_->window == nullptr) return exit_code_;
  if (loop_ == nullptr) loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  return exit_code_;
}

void Shell::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;  // also when the loop has not started yet
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

}  // namespace tabulane::shell
