#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer
# and runs every test; runs the threaded binaries under ThreadSanitizer as well.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

cmake --preset asan -DQV_WERROR="$werror" >/dev/null
cmake --build --preset asan -j "$jobs"

# ThreadSanitizer over the code whose threads share memory: the device tests,
# the compute-runtime stand-in and the library's concurrency tests, from a tree
# of their own that builds only those binaries (a whole second tree would cost
# CI more than it finds). A race report fails the binary.
cmake --preset tsan -DQV_WERROR="$werror" >/dev/null
cmake --build --preset tsan -j "$jobs" --target zrruntime_tests validation_tests sml_concurrency_tests
build/tsan/tests/sim/zrruntime/zrruntime_tests --gtest_brief=1
build/tsan/tests/sml/sml_concurrency_tests --gtest_brief=1 --gtest_filter='*Thread*:*Concurren*'
build/tsan/tests/validation/validation_tests --gtest_brief=1

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset asan -j "$jobs" --timeout 600
