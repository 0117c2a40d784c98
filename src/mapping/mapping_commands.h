// The mapping family's commands: the four scheme commands, the column
// listing of the source sheets, the mapping of sheets onto the target
// layout, its preview, and the two generating commands, which share one busy
// flag.
#pragma once

#include <span>

#include "dispatch/busy.h"
#include "dispatch/registry.h"

namespace tabulane::mapping {

// Held by apply_mapping_merge and finalize_mapping_apply while they work.
extern dispatch::BusyFlag mapping_output_lock;

std::span<const dispatch::CommandEntry> command_entries();

}  // namespace tabulane::mapping
