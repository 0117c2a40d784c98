// The installer-kind mark: a fixed block inside the program file that the
// build's packaging step fills with the kind the program ships as (appimage,
// deb, rpm, msi, nsis), or leaves empty (none). The updater reads it at run
// time to pick the package of its kind from an update answer.
//
// The block is the 24-byte text "TABULANE_INSTALLER_KIND=" followed by
// kInstallerKindCapacity bytes: the kind, NUL-padded. Only installer_kind.cpp
// spells it out, so it occurs once in the program file. cmake/mark_installer_kind
// writes it into a linked program file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulane::updater {

inline constexpr size_t kInstallerKindCapacity = 16;

// The kind this program file was marked with; empty when none.
std::string installer_kind();

// The kinds a mark may hold.
bool is_installer_kind(std::string_view kind);

}  // namespace tabulane::updater
