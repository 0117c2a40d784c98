#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites (ctest), the page's
# unit tests and the end-to-end tests, all registered with ctest.
#   scripts/test.sh [--run-only]   (--run-only: the tests of an earlier build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = --run-only ] || bash "$root/scripts/build.sh"
cd "$root/build"
# Twice as many slots as cores: the browser tests spend most of their time
# waiting on the page and the programs they drive, so two of them share a
# core; every CPU-bound test (the C++ tests, the page's unit tests and type
# check, the hostile-input suite) takes two slots (PROCESSORS 2), so those
# still run one per core.
ctest --output-on-failure --parallel "$((2 * $(nproc)))" --timeout 900
