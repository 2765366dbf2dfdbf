#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only those
# that are missing; `apt-get update` runs once, and only when something must be installed.
# With --fuzz, also clang and its libFuzzer runtime for scripts/fuzz.sh.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libhwloc-dev libncurses-dev libspdlog-dev libfmt-dev libtclap-dev rapidjson-dev libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfuse3-dev fuse3
  libopenblas-dev
  tmux
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "setup-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
