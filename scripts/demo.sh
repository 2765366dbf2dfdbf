#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs qv-kestrin
# against the bundled full simulated host (8 two-die devices on 4 boards).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

bin="$PWD/build/release"
host="$PWD/build/demo-host"
# The tool writes its log and the template into the current directory.
work=$(mktemp -d)
trap '"$bin/sim/host/qv-simhost" down "$host" --remove >/dev/null 2>&1; rm -rf "$work"' EXIT
"$bin/sim/host/qv-simhost" up sim/hosts/full.json "$host" >/dev/null
export QV_HOST_ROOT="$host"
cd "$work"

run() {
  echo
  echo "\$ qv-kestrin $*"
  "$bin/tool/qv-kestrin" "$@"
}

run --version
run -g
cat kestrin-config.json
run log -p
run log -p --detail
