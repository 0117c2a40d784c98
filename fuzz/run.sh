#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + AddressSanitizer, LeakSanitizer
# and UBSan; any finding stops the run) into build-fuzz/ and fuzzes each one
# for a fixed time on its seed corpus:
#   fuzz/run.sh [--build-only | --run-only] [seconds per target, default 60] [target ...]
# --build-only builds and stops; --run-only fuzzes what an earlier
# --build-only built (.ci/run builds while the main suite runs).
# First every saved input under fuzz/crashes/<target>/ is run once, so a fault
# found before fails again until it is fixed. The seed corpora stay as they
# are: each run works on a copy. The targets run side by side, as many at
# once as there are cores (each run is one process on one core), so the time
# per target holds however many cores there are. A finding is written to
# build-fuzz/findings/<target>-crash-..., printed, and makes the script fail
# after all targets ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=all
case ${1:-} in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(dispatch_args_fuzz xlsx_bytes_fuzz xlsx_parts_fuzz number_format_fuzz)
out="$root/build-fuzz"

if [ "$mode" != run ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root/fuzz" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$out" --parallel "$(nproc)" --target "${targets[@]}"
fi
[ "$mode" != build ] || exit 0

corpus_of() {
  case $1 in
    dispatch_args_fuzz) echo args ;;
    xlsx_bytes_fuzz) echo xlsx ;;
    xlsx_parts_fuzz) echo xlsx_parts ;;
    number_format_fuzz) echo number_format ;;
  esac
}
dict_of() {
  case $1 in
    dispatch_args_fuzz) echo json.dict ;;
    xlsx_bytes_fuzz | xlsx_parts_fuzz) echo xlsx.dict ;;
    number_format_fuzz) echo numfmt.dict ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
findings="$out/findings"
# -timeout: one input running this long is a hang. -rss_limit_mb: a hostile
# input must not take this much memory; -malloc_limit_mb: nor this much in
# one allocation (the inputs are kilobytes; only trusting a size the input
# declares asks for more).
limits=(-timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=512)
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One target: its saved inputs, then the timed run; its output goes to
# $work/<target>.log, and $work/<target>.failed says why it failed.
fuzz_one() {
  local t=$1
  local saved="$root/fuzz/crashes/$t"
  {
    if [ -d "$saved" ] && [ -n "$(ls -A "$saved")" ]; then
      echo "fuzz: $t: saved inputs in fuzz/crashes/$t"
      if ! "$out/$t" "${limits[@]}" "$saved"/*; then
        echo "$t (a saved input under fuzz/crashes/$t)" >"$work/$t.failed"
        return 0
      fi
    fi
    if ! { mkdir -p "$work/$t" && cp "$root/fuzz/corpus/$(corpus_of "$t")"/* "$work/$t/"; }; then
      echo "$t (its seed corpus could not be copied)" >"$work/$t.failed"
      return 0
    fi
    echo "fuzz: $t for ${secs}s"
    if ! "$out/$t" -max_total_time="$secs" "${limits[@]}" \
        -dict="$root/fuzz/$(dict_of "$t")" -artifact_prefix="$findings/$t-" \
        -print_final_stats=1 "$work/$t"; then
      echo "$t" >"$work/$t.failed"
    fi
  } >"$work/$t.log" 2>&1
}

slots=$(nproc)
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  { fuzz_one "$t" || echo "$t (stopped with status $?)" >"$work/$t.failed"; } &
  running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
  cat "$work/$t.log"
  if [ -f "$work/$t.failed" ]; then failed+=("$(cat "$work/$t.failed")"); fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]} (inputs in $findings)" >&2
  exit 1
fi
echo "fuzz: no findings"
