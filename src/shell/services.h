// The shell's services, registered in this order: dialog, opener, process, fs,
// updater; then the shell's own window and webview modules. Each answers the
// "plugin:<name>|<operation>" calls of its module on the GTK main thread and
// may put a start-up script into the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "updater/updater.h"

namespace tabulane::shell {

// What the services reach of the running shell.
struct ShellHost {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(int code)> quit;  // ends the event loop with this exit code
  // Set at start from the configuration, once its settings were accepted.
  std::shared_ptr<updater::Updater> updater;
};

class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual std::string_view name() const = 0;
  // Script run in the page at document start, before the page's own script;
  // `ipc_config` is the JSON of window.__TABULANE_IPC__.
  virtual std::string startup_script() const { return {}; }
  // Answers the call (now or later, exactly once) and returns true, or
  // returns false without answering when the module has no such operation.
  virtual bool run(bridge::ShellCall& call, dispatch::Responder& respond) = 0;
};

std::unique_ptr<ShellService> make_dialog_service(ShellHost& host);
std::unique_ptr<ShellService> make_opener_service(ShellHost& host);
std::unique_ptr<ShellService> make_process_service(ShellHost& host);
std::unique_ptr<ShellService> make_fs_service(ShellHost& host);
std::unique_ptr<ShellService> make_updater_service(ShellHost& host);
std::unique_ptr<ShellService> make_window_service(ShellHost& host);
std::unique_ptr<ShellService> make_webview_service(ShellHost& host);

// Registers dialog, opener, process, fs and updater, in this order, then the
// window and webview modules.
void register_services(class ShellBuilder& builder);

// Routes a shell call to the service of its module.
class ServiceOperations : public bridge::ShellOperations {
 public:
  explicit ServiceOperations(std::vector<std::unique_ptr<ShellService>>& services) : services_(services) {}
  bridge::OpStatus run(bridge::ShellCall call, dispatch::Responder respond) override;

 private:
  std::vector<std::unique_ptr<ShellService>>& services_;
};

// Reading the arguments of a shell call: each fails with a clear text.
Result<std::string> string_field(const bridge::ShellCall& call, const char* key);
Result<std::optional<std::string>> optional_string_field(const bridge::ShellCall& call, const char* key);
Result<bool> bool_field(const bridge::ShellCall& call, const char* key, bool fallback);

}  // namespace tabulane::shell
