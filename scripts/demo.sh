#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs what exists of
# qv-kestrin against a bundled simulated host.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

bin=build/release
if [ ! -x "$bin/tool/qv-kestrin" ]; then
  echo "demo: the library is built ($bin/sml/libqvsml.a); the qv-kestrin tool is not part of this build yet."
  exit 0
fi
"$bin/tool/qv-kestrin" --version
