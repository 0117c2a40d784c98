// Semantic versions (major.minor.patch[-pre][+build]) and their ordering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tabulane::app {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // pre-release identifiers, dot-separated; empty when none
  std::string build;  // build metadata; empty when none
};

// Parses "1.2.3", "1.2.3-rc.1", "1.2.3+b5". Fails with a short reason.
Result<SemVer> parse_semver(std::string_view text);

// Semantic Versioning 2.0.0 precedence: major, minor, patch; then a version
// without pre-release above the same with one, pre-release identifiers
// compared numerically or by ASCII; then build metadata as the last
// tie-break, where a version without it ranks below one with it. Negative,
// zero or positive.
int compare_semver(const SemVer& a, const SemVer& b);

// "0.1.25", with "-pre" and "+build" when present.
std::string to_string(const SemVer& v);

}  // namespace tabulane::app
