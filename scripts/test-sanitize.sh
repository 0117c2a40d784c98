#!/usr/bin/env bash
# Builds the C++ tests (tabulane_tests and tabulane-call, which they call) with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs them. Any finding stops the process that hit it, so the
# test fails and so does this script.
#   scripts/test-sanitize.sh [--build-only | --run-only] [jobs]   (default: the number of cores)
# --build-only builds and stops; --run-only runs what an earlier
# --build-only built (.ci/run builds while the main suite runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=all
case ${1:-} in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
jobs=${1:-$(nproc)}
out="$root/build-asan"

if [ "$mode" != run ]; then
  bash "$root/scripts/setup.sh"
  # -Og: the optimisations that keep every frame and line of a stack, and
  # about a third less compile time than -O1 with the sanitizers. -g1: line
  # tables, all a sanitizer's stack needs, at a fraction of full debug
  # information's compile and link time.
  # The page is the same in every tree: where build/ has embedded it
  # already, this tree takes that table instead of bundling it again.
  assets=()
  if [ -f "$root/build/CMakeCache.txt" ]; then
    cmake --build "$root/build" --target tabulane_assets >/dev/null
    assets=(-DTABULANE_PAGE_ASSETS_CPP="$root/build/page/page_assets_data.cpp")
  fi
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTABULANE_SANITIZE=ON "${assets[@]}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og -g1" >/dev/null
  cmake --build "$out" --parallel "$jobs" --target tabulane_tests tabulane-call
fi
[ "$mode" != build ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The suite in shards, each its own process, `jobs` at a time; three shards
# per job keep one slow test from holding up a whole share of the rest. A
# shard's whole output is kept and shown when it fails.
shards=$((jobs * 3))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_shard() {
  GTEST_TOTAL_SHARDS=$2 GTEST_SHARD_INDEX=$1 "$3/tests/tabulane_tests" --gtest_brief=1 >"$4/$1.log" 2>&1 ||
    { echo "$1" >"$4/$1.failed"; }
}
export -f run_shard
cd "$out/tests"
seq 0 $((shards - 1)) | xargs -P "$jobs" -I{} bash -c 'run_shard "$@"' _ {} "$shards" "$out" "$logs"
failed=0
for f in "$logs"/*.failed; do
  [ -e "$f" ] || continue
  i=$(cat "$f")
  failed=1
  echo "test-sanitize: shard $i of $shards failed:"
  cat "$logs/$i.log"
done
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "test-sanitize: all $shards shards passed"
