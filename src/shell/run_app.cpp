#include "shell/run_app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <variant>

#include "app/config_thread.h"
#include "assets/embedded_page_assets.h"
#include "dispatch/barrier.h"
#include "dispatch/dispatch.h"
#include "platform/restart.h"
#include "shell/services.h"
#include "shell/shell.h"
#include "updater/configured_updater.h"

namespace tabulane::shell {
namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);  // at once: no static destructors, the worker pools may still hold threads
}

}  // namespace

void run_app(int argc, char** argv, const RunExtras& extras) {
  platform::record_start(argc, argv);

  // 1-3: the builder with this run's invoke key, the services in their order,
  // and the program's command dispatcher for every call that is not a shell
  // operation.
  ShellBuilder builder;
  register_services(builder);
  builder.set_call_handler(extras.commands ? extras.commands : bridge::CommandHandler(&dispatch::dispatch_command));
  builder.set_options(extras.options);

  // 4: the application context, on the configuration thread (8 MiB stack).
  auto built = app::build_on_config_thread([] { return app::build_app_context(assets::make_embedded_page_assets()); });
  if (auto* failure = std::get_if<app::ConfigThreadFailure>(&built)) {
    std::fprintf(stderr, "%s\n", failure->text.c_str());
    if (!failure->thread_not_created)
      std::fprintf(stderr, "the generated application context failed during its creation\n");
    end_process(101);
  }
  const app::AppContext& context = std::get<app::AppContext>(built);

  // The updater's settings are checked before any window exists: an endpoint
  // that is not https stops the start.
  auto updater = updater::make_configured_updater(context, platform::installed_path());
  if (!updater.ok()) {
    std::fprintf(stderr, "%s\n", updater.error().c_str());
    end_process(101);
  }
  builder.set_updater(std::move(updater).value());

  // 5-7: the window and its event loop. The shell is gone when run returns:
  // its command thread has finished the command it was running.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running tabulane application: cannot open the display\n");
    end_process(101);
  }
  Result<int> code = fail("");
  try {
    code = builder.run(context, extras.before_loop);
  } catch (...) {
    code = fail(dispatch::current_exception_text());
  }
  if (!code.ok()) {
    std::fprintf(stderr, "error while running tabulane application: %s\n", code.error().c_str());
    end_process(101);
  }
  end_process(*code);
}

}  // namespace tabulane::shell
