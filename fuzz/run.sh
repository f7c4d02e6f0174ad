#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them side by side, each on a fresh copy of its seed
# corpus, then prints one line per target: run time, executions, and what it found.
#
#   fuzz/run.sh [seconds] [target...]      (default: 600 seconds, every target)
#
# The targets are those fuzz/CMakeLists.txt adds. The clang tree is the preset fuzz (BUILD_DIR,
# default build-fuzz); FUZZ_CMAKE_ARGS adds to its configuration (CI passes -DZELVO_WERROR=ON).
# Working corpora, logs and any crashing inputs go to fuzz/corpus-work/ (not committed); a target
# stops at its first finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-600}
shift || true

scripts/install-deps clang
source scripts/lib/preset.sh
configure_preset fuzz ${FUZZ_CMAKE_ARGS:-} >/dev/null
mapfile -t all_targets <"$build/fuzz/targets.txt"
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [[ " ${all_targets[*]} " != *" $t "* ]]; then
    echo "fuzz/run.sh: no target \"$t\"; fuzz/CMakeLists.txt adds: ${all_targets[*]}" >&2
    exit 2
  fi
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$root/fuzz/corpus-work
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp
# The sanitizers report and stop; libFuzzer keeps the input that triggered it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

pids=()
for t in "${targets[@]}"; do
  rm -rf "$work/$t" "$work/$t-artifacts" "$work/$t.log" "$work/$t.result"
  mkdir -p "$work/$t-artifacts"
  cp -r "fuzz/corpus/$t" "$work/$t"
  (
    start=$(date +%s)
    rc=0
    # An exchange with the simulated device may wait out its time-out: allow some seconds per input.
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$work/$t-artifacts/" "$work/$t" >"$work/$t.log" 2>&1 || rc=$?
    echo "$(( $(date +%s) - start )) $rc" >"$work/$t.result"
  ) &
  pids+=($!)
done
echo "Running ${targets[*]} for ${seconds} s each; logs in $work/"
failed=0
for pid in "${pids[@]}"; do wait "$pid" || true; done

printf '\n%-16s %8s %12s %9s %7s %9s  %s\n' target seconds executions exec/s cov peak_MB findings
for t in "${targets[@]}"; do
  read -r elapsed rc <"$work/$t.result"
  log=$work/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$work/$t-artifacts" -type f -printf '%f ' 2>/dev/null)
  if [[ -n $found || $rc -ne 0 ]]; then
    failed=1
    findings="FOUND (exit $rc): ${found:-see log}"
  else
    findings=none
  fi
  printf '%-16s %8s %12s %9s %7s %9s  %s\n' "$t" "$elapsed" "${execs:-?}" "${rate:-?}" "${cov:-?}" \
    "${rss:-?}" "$findings"
done
exit "$failed"
