#include "updater/installer_kind.h"

namespace tabulane::updater {

// The one copy of the magic in the program: 24 bytes, then the kind. The
// block is volatile so that the compiler reads the bytes the packaging step
// wrote, never the empty kind it saw when it compiled this file.
extern "C" {
__attribute__((used)) volatile const char tabulane_installer_kind_mark[24 + kInstallerKindCapacity] =
    "TABULANE_INSTALLER_KIND=";
}

std::string installer_kind() {
  std::string kind;
  for (size_t i = 24; i < sizeof tabulane_installer_kind_mark; ++i) {
    char c = tabulane_installer_kind_mark[i];
    if (c == '\0') break;
    kind.push_back(c);
  }
  return is_installer_kind(kind) ? kind : std::string();
}

bool is_installer_kind(std::string_view kind) {
  return kind == "appimage" || kind == "deb" || kind == "rpm" || kind == "msi" || kind == "nsis";
}

}  // namespace tabulane::updater
