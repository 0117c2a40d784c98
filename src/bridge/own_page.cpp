#include "bridge/own_page.h"

namespace tabulane::bridge {

bool is_own_page_uri(std::string_view uri) {
  // The "/" after the host ends the authority: nothing can follow the host.
  return uri.starts_with("tabulane://localhost/");
}

}  // namespace tabulane::bridge
