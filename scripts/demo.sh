#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs qv-kestrin
# against the bundled full simulated host (8 two-die devices on 4 boards).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

repo="$PWD"
bin="$repo/build/release"
host="$repo/build/demo-host"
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

# The register checks: -L through the library; --check through lspci and
# busybox devmem, here the test stand-ins serving a healthy device's registers,
# so nothing of this machine's own PCI devices or memory is touched.
run -L
fakes="$work/fakes"
mkdir -p "$fakes"
for tool in lspci busybox; do ln -s "$bin/tests/tool/qv-tool-fakes" "$fakes/$tool"; done
printf '\tMemory at f0000000 (64-bit, non-prefetchable) [size=1M]\n' > "$fakes/lspci-s.out"
cat > "$fakes/devmem.regs" <<'REGS'
0xf0078904 0x30000000
0xf0078b50 0x01080000
window 0x10c0080 0x01050000
window 0x12c0080 0x00840000
window 0x4000078 0x00000100
window 0x4000100 0x01020304
window 0x4000114 0x00000007
window 0x40001e0 0x41424344
window 0x40001e4 0x00000045
REGS
echo
echo "\$ qv-kestrin --check 0000:03:00.0"
PATH="$fakes" QV_FAKES_DIR="$fakes" "$bin/tool/qv-kestrin" --check 0000:03:00.0
rm -rf "$fakes"

run --module vswitch
# The default run: basic information, host advice, then the field diagnostics
# (memory test, memory-controller load, stress, PCIe and interconnect tests)
# on the compute-runtime and BLAS stand-ins, watched by the power and
# temperature monitors, ending in the per-device PASS/FAIL table. The runtime
# stand-in reads the host's own description. One device (two dies): the host
# is sized for a 24 GiB machine with few cores, and every die burns double
# precision products in about 2 GiB of host memory for the stress's least
# runtime, 120 seconds (scripts/demo-config.json: the template's thresholds
# lowered to what host memory copies, the bit-fade memory test left out, the
# stress shortened from 300 s, two CPU-load threads).
export QV_SIM_DESCRIPTION="$repo/sim/hosts/full.json"
run -i 0 -c "$repo/scripts/demo-config.json"
