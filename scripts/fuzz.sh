#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz/ for a chosen time, built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (CMake preset `fuzz`).
#
#   ./scripts/fuzz.sh                      every target, 60 s each
#   ./scripts/fuzz.sh driver_text 600      one target for 10 minutes
#   ./scripts/fuzz.sh all 300 -jobs=2      extra arguments go to libFuzzer
#   JOBS=2 ./scripts/fuzz.sh ...           build with 2 jobs (default: one per core)
#
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>/) and
# keeps what it finds in build/fuzz/corpus/<target>/ (not in the repository).
# A crash leaves its input as build/fuzz/crash-<target>-*; add it to the seed
# corpus once the fault is mended, so the regression run keeps it. Inputs stay
# within 8 KiB (seeds are cut there) unless -max_len is given. Each run ends
# with a line of its executions and their rate (executions a second); its
# output is kept in build/fuzz/fuzz-<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(driver_text config log_regex smbios sim_description vbios_image force_flash cxl_mailbox driver_ioctl)
target="${1:-all}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))

if [ "$target" != "all" ] && [[ ! " ${targets[*]} " =~ " ${target} " ]]; then
  echo "fuzz.sh: unknown target '$target' (one of: ${targets[*]}, all)" >&2
  exit 2
fi
[ "$target" = "all" ] || targets=("$target")

./scripts/setup-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz_$t for ${seconds}s"
  log="build/fuzz/fuzz-$t.log"
  if ! "build/fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/crash-$t-" "$@" "$corpus" "tests/fuzz/corpus/$t" 2>&1 | tee "$log"; then
    status=1
  fi
  # libFuzzer's closing figures: the executions and their rate over the run.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  echo "== fuzz_$t: ${runs:-?} executions, ${rate:-?} a second"
done
exit "$status"
