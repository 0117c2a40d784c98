// The updater of this program: the `updater` settings of the configuration
// record, the package's version, this build's extra certificate authority
// (test builds only), the installer kind marked in the program file, and the
// installed program file to replace. Fails with the settings' text
// (kInsecureEndpointText for an endpoint that is not https).
#pragma once

#include <memory>
#include <string>

#include "app/app_context.h"
#include "updater/updater.h"

namespace tabulane::updater {

struct UpdaterOverrides {
  // For the development server only, which is told them at start.
  std::optional<std::vector<std::string>> endpoints;
  std::optional<std::string> pubkey;
  std::optional<std::string> extra_ca_file;
};

Result<std::shared_ptr<Updater>> make_configured_updater(const app::AppContext& context, std::string install_target,
                                                         const UpdaterOverrides& overrides = {});

}  // namespace tabulane::updater
