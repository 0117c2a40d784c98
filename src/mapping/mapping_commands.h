// The mapping family's commands: the four scheme commands, the column
// listing of the source sheets, the mapping of sheets onto the target
// layout, its preview, the two generating commands, which share one busy
// flag, and the finding of source paths that name one file.
#pragma once

#include <span>

#include "dispatch/busy.h"
#include "dispatch/registry.h"

namespace tabulane::mapping {

// Held by apply_mapping_merge and finalize_mapping_apply while they work.
extern dispatch::BusyFlag mapping_output_lock;

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::mapping
