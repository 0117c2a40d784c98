// process: exit and restart of the program; fs: registered, refusing every
// path; updater: check, download and install (bridge/updater_module.h).
#include "bridge/fs_module.h"
#include "bridge/updater_module.h"
#include "common/text_format.h"
#include "platform/restart.h"
#include "shell/callback_guard.h"
#include "shell/services.h"

namespace tabulane::shell {
namespace {

using dispatch::Reply;

class ProcessService : public ShellService {
 public:
  explicit ProcessService(ShellHost& host) : host_(host) {}
  std::string_view name() const override { return "process"; }
  bool run(bridge::ShellCall& call, dispatch::Responder& respond) override {
    if (call.operation == "exit") {
      int code = 0;
      if (auto it = call.args.find("code"); it != call.args.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<int64_t>() < INT32_MIN || it->get<int64_t>() > INT32_MAX)
          return respond(Reply::failure(bridge::shell_args_text(call, "code", "expected an integer"))), true;
        code = it->get<int>();
      }
      respond(Reply::success(nullptr));
      host_.quit(code);
      return true;
    }
    if (call.operation == "restart") {
      // Let the answer's main-thread work drain, then replace the process.
      g_idle_add_full(G_PRIORITY_LOW,
                      +[](gpointer) -> gboolean {
                        shielded("restart", [] {
                          Status s = platform::restart_process();
                          std::fprintf(stderr, "tabulane: restart failed: %s\n", s.error().c_str());
                        });
                        return G_SOURCE_REMOVE;
                      },
                      nullptr, nullptr);
      respond(Reply::success(nullptr));
      return true;
    }
    return false;
  }

 private:
  ShellHost& host_;
};

// File access confined to the program's own folders: with no folder in scope,
// every path is refused (bridge/fs_module.h, shared with the development
// server).
class FsService : public ShellService {
 public:
  std::string_view name() const override { return "fs"; }
  bool run(bridge::ShellCall& call, dispatch::Responder& respond) override {
    return bridge::run_fs_operation(call, respond);
  }
};

// The updater runs its operations off the main thread; their answers and the
// download's events reach the page through the bridge as every answer does.
class UpdaterService : public ShellService {
 public:
  explicit UpdaterService(ShellHost& host) : host_(host) {}
  std::string_view name() const override { return "updater"; }
  bool run(bridge::ShellCall& call, dispatch::Responder& respond) override {
    if (!host_.updater) return false;
    return bridge::run_updater_operation(call, host_.updater, respond);
  }

 private:
  ShellHost& host_;
};

}  // namespace

std::unique_ptr<ShellService> make_process_service(ShellHost& host) {
  return std::make_unique<ProcessService>(host);
}
std::unique_ptr<ShellService> make_fs_service(ShellHost&) { return std::make_unique<FsService>(); }
std::unique_ptr<ShellService> make_updater_service(ShellHost& host) { return std::make_unique<UpdaterService>(host); }

}  // namespace tabulane::shell
