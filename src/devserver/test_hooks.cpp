#include "devserver/test_hooks.h"

#include <cmath>

#include "bridge/fs_module.h"
#include "bridge/updater_module.h"

namespace tabulane::devserver {

using dispatch::Reply;

void TestHooks::answer_dialog(Json answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
  cv_.notify_all();
}

void TestHooks::set_wait_limit(std::chrono::milliseconds limit) {
  std::lock_guard lock(mu_);
  wait_limit_ = limit;
}

TestHooks::DialogOutcome TestHooks::run_dialog(const std::string& operation, const Json& args) {
  std::unique_lock lock(mu_);
  log_.push_back({{"operation", operation}, {"args", args}});
  auto ready = [&] { return closed_ || !answers_.empty(); };
  if (wait_limit_) {
    if (!cv_.wait_for(lock, *wait_limit_, ready)) return {DialogOutcome::timed_out, nullptr};
  } else {
    cv_.wait(lock, ready);
  }
  if (closed_) return {DialogOutcome::closed, nullptr};
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return {DialogOutcome::answered, std::move(answer)};
}

void TestHooks::record(const std::string& operation, const Json& args) {
  std::lock_guard lock(mu_);
  log_.push_back({{"operation", operation}, {"args", args}});
}

TestHooks::Json TestHooks::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void TestHooks::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

StandInWindow::StandInWindow(TestHooks& hooks, app::WindowSettings settings)
    : hooks_(hooks), settings_(std::move(settings)), maximized_(settings_.maximized) {}

bridge::PhysicalSize StandInWindow::inner_size() {
  std::lock_guard lock(mu_);
  if (maximized_) return {1920, 1080};
  return {uint32_t(std::lround(settings_.width)), uint32_t(std::lround(settings_.height))};
}

bridge::WindowState StandInWindow::state() {
  std::lock_guard lock(mu_);
  bridge::WindowState s;
  s.focused = !minimized_;
  s.resizable = settings_.resizable;
  s.visible = settings_.visible;
  s.fullscreen = settings_.fullscreen;
  s.minimized = minimized_;
  s.maximized = maximized_;
  s.decorated = settings_.decorations;
  s.maximizable = settings_.maximizable;
  s.minimizable = settings_.minimizable;
  s.closable = settings_.closable;
  s.always_on_top = settings_.always_on_top;
  return s;
}

void StandInWindow::minimize() {
  hooks_.record("plugin:window|minimize", nlohmann::json::object());
  std::lock_guard lock(mu_);
  minimized_ = true;
}

void StandInWindow::set_maximized(bool maximized) {
  hooks_.record("plugin:window|internal_toggle_maximize", nlohmann::json{{"maximized", maximized}});
  std::lock_guard lock(mu_);
  maximized_ = maximized;
}

bridge::MonitorInfo StandInWindow::monitor() {
  bridge::MonitorInfo m;
  m.name = "stand-in";
  m.size = m.work_size = {1920, 1080};
  return m;
}

bridge::OpStatus TestShellOperations::run(bridge::ShellCall call, dispatch::Responder respond) {
  const std::string& m = call.module;
  const std::string& op = call.operation;
  if (m == "dialog" && (op == "open" || op == "save" || op == "message")) {
    auto outcome = hooks_.run_dialog(call.name, call.args);
    if (outcome.state == TestHooks::DialogOutcome::timed_out)
      respond(Reply::failure(timed_out_text_(call.name)));
    else
      respond(Reply::success(dispatch::ReplyJson(outcome.answer)));
  } else if (m == "opener" && op == "open_url") {
    auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string()) {
      respond(Reply::failure(bridge::shell_args_text(call, "url", "expected a string")));
    } else if (Status allowed = bridge::check_opener_url(call, url->get<std::string>()); !allowed) {
      respond(Reply::failure(allowed.error()));
    } else {
      hooks_.record(call.name, call.args);
      respond(Reply::success(nullptr));
    }
  } else if ((m == "opener" && op == "reveal_item_in_dir") || (m == "process" && (op == "restart" || op == "exit"))) {
    hooks_.record(call.name, call.args);
    respond(Reply::success(nullptr));
    if (op == "restart" && on_restart_) on_restart_();
  } else if (m == "updater") {
    if (!updater_ || !bridge::run_updater_operation(call, updater_, respond)) return bridge::OpStatus::no_operation;
  } else if (m == "fs") {
    if (!bridge::run_fs_operation(call, respond)) return bridge::OpStatus::no_operation;
  } else if (m == "window") {
    if (!bridge::run_window_operation(call, window_, respond)) return bridge::OpStatus::no_operation;
  } else if (m == "webview") {
    if (!bridge::run_webview_operation(call, window_, respond)) return bridge::OpStatus::no_operation;
  } else {
    return bridge::OpStatus::no_operation;
  }
  return bridge::OpStatus::handled;
}

}  // namespace tabulane::devserver
