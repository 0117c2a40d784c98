#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites (ctest), the page's
# unit tests and the end-to-end tests, all registered with ctest.
#   scripts/test.sh [--run-only]   (--run-only: the tests of an earlier build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = --run-only ] || bash "$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
