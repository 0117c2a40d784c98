// Hands the memory freed inside the allocator's heap back to the system,
// for a run that has just let go of many small blocks (a table read whole)
// and is about to make its largest one: without it the freed blocks stay
// counted to the process beside the new one. Nothing happens where the
// allocator offers no such call.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace common {

inline void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace common
