// What a test controls in the loopback shell instead of a person: the answers
// to native dialogs (queued ahead or posted while a dialog waits), and a log
// of the dialogs the page opened and the links and files it asked to show.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/window_settings.h"
#include "bridge/bridge.h"
#include "bridge/window_module.h"
#include "updater/updater.h"

namespace tabulane::devserver {

class TestHooks {
 public:
  using Json = nlohmann::json;

  // Queues the answer of the next dialog (open, save or message).
  void answer_dialog(Json answer);

  // How long a dialog waits for its answer (unbounded until set).
  void set_wait_limit(std::chrono::milliseconds limit);

  struct DialogOutcome {
    enum State { answered, closed, timed_out } state;
    Json answer;  // when answered
  };
  // Records a dialog call and waits for its answer, until close() or the
  // wait limit.
  DialogOutcome run_dialog(const std::string& operation, const Json& args);

  // Records a call of a service that reaches outside (a link, a reveal).
  void record(const std::string& operation, const Json& args);

  // Everything recorded so far, in order: [{"operation", "args"}].
  Json log() const;

  // Releases every waiting dialog unanswered.
  void close();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Json> answers_;
  Json log_ = Json::array();
  bool closed_ = false;
  std::optional<std::chrono::milliseconds> wait_limit_;
};

// The window facts of this transport, which has no window: the configured
// window at scale 1, at the origin of one 1920 x 1080 monitor, focused;
// minimise and the maximise toggle change its state (and are logged).
class StandInWindow final : public bridge::WindowHost {
 public:
  StandInWindow(TestHooks& hooks, app::WindowSettings settings);
  double scale_factor() override { return 1; }
  bridge::PhysicalPosition inner_position() override { return {}; }
  bridge::PhysicalPosition outer_position() override { return {}; }
  bridge::PhysicalSize inner_size() override;
  bridge::PhysicalSize outer_size() override { return inner_size(); }
  bridge::WindowState state() override;
  std::string title() override { return settings_.title; }
  bool dark_theme() override { return false; }
  std::pair<double, double> cursor_position() override { return {0, 0}; }
  std::vector<bridge::MonitorInfo> monitors() override { return {monitor()}; }
  std::optional<bridge::MonitorInfo> current_monitor() override { return monitor(); }
  std::optional<bridge::MonitorInfo> primary_monitor() override { return monitor(); }
  void minimize() override;
  void set_maximized(bool maximized) override;
  bridge::PhysicalPosition webview_position() override { return {}; }
  bridge::PhysicalSize webview_size() override { return inner_size(); }
  bool has_devtools() override { return false; }
  void toggle_devtools() override {}

 private:
  static bridge::MonitorInfo monitor();
  TestHooks& hooks_;
  app::WindowSettings settings_;
  std::mutex mu_;
  bool minimized_ = false;
  bool maximized_ = false;
};

// The shell operations of this transport: dialogs wait for the test's answer
// (TestHooks::answer_dialog; a dialog left unanswered past the wait limit
// fails with `timed_out_text` of the call's name); links (within the
// opener's scope), reveals, restart and exit are recorded and answered null
// (a restart then ends the server when told how); the updater answers as the
// desktop program's (bridge/updater_module.h);
// the file module refuses every path as the desktop program's does
// (fs_module.h); window and webview queries answer from StandInWindow.
class TestShellOperations final : public bridge::ShellOperations {
 public:
  TestShellOperations(TestHooks& hooks, std::function<std::string(const std::string&)> timed_out_text,
                      app::WindowSettings window)
      : hooks_(hooks), timed_out_text_(std::move(timed_out_text)), window_(hooks, std::move(window)) {}
  bridge::OpStatus run(bridge::ShellCall call, dispatch::Responder respond) override;

  // The updater's operations, as the desktop program answers them; a restart
  // after the answer calls `on_restart` when one is set.
  void set_updater(std::shared_ptr<updater::Updater> updater) { updater_ = std::move(updater); }
  void set_on_restart(std::function<void()> on_restart) { on_restart_ = std::move(on_restart); }

 private:
  TestHooks& hooks_;
  std::shared_ptr<updater::Updater> updater_;
  std::function<void()> on_restart_;
  std::function<std::string(const std::string&)> timed_out_text_;
  StandInWindow window_;
};

}  // namespace tabulane::devserver
