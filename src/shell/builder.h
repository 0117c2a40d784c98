// The shell's builder: holds this run's invoke key, the services in their
// registration order and the handler of the program's own commands until the
// configuration is ready and the shell runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "bridge/bridge.h"
#include "shell/services.h"

namespace tabulane::shell {

// Developer aids, off in the program; the test build may turn them on.
struct ShellOptions {
  bool developer_extras = false;   // the web inspector in the page's context menu
  bool console_to_stdout = false;  // the page's console messages on standard output
};

class ShellBuilder {
 public:
  ShellBuilder();  // draws the invoke key

  void register_service(std::unique_ptr<ShellService> (*make)(ShellHost&));
  void set_call_handler(bridge::CommandHandler handler) { handler_ = std::move(handler); }
  void set_options(ShellOptions options) { options_ = options; }
  void set_updater(std::shared_ptr<updater::Updater> updater) { host_->updater = std::move(updater); }

  // Creates the window from the context, serves the page and runs the event
  // loop; returns the loop's exit code, or a failure when the shell cannot start.
  // `before_loop` sees the shell once the window exists.
  Result<int> run(const app::AppContext& context, const std::function<void(class Shell&)>& before_loop = {});

  const std::string& invoke_key() const { return key_; }

 private:
  friend class Shell;
  std::string key_;
  std::unique_ptr<ShellHost> host_;
  std::vector<std::unique_ptr<ShellService>> services_;
  bridge::CommandHandler handler_;
  ShellOptions options_;
};

}  // namespace tabulane::shell
