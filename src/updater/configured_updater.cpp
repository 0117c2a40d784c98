#include "updater/configured_updater.h"

#include "updater/installer_kind.h"

namespace tabulane::updater {

Result<std::shared_ptr<Updater>> make_configured_updater(const app::AppContext& context, std::string install_target,
                                                         const UpdaterOverrides& overrides) {
  nlohmann::json section = nlohmann::json::object();
  if (const auto* configured = context.config.plugin_settings("updater")) section = *configured;
  if (overrides.endpoints) section["endpoints"] = *overrides.endpoints;
  if (overrides.pubkey) section["pubkey"] = *overrides.pubkey;
  RESULT_ASSIGN_OR_RETURN(UpdaterSettings settings, read_updater_settings(&section));
  UpdaterSetup setup;
  setup.settings = std::move(settings);
  setup.current_version = context.package.version;
  setup.installer_kind = installer_kind();
  setup.install_target = std::move(install_target);
  setup.extra_ca_file = overrides.extra_ca_file.value_or(app::update_extra_ca());
  return std::make_shared<Updater>(std::move(setup));
}

}  // namespace tabulane::updater
