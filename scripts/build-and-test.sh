#!/usr/bin/env bash
# Installs what is needed, builds the updater and its tests, and runs every
# test: the Linux build's (each test process on an X server of its own), then
# the Windows cross-build's under Wine on a virtual display. The caller's
# environment does not matter (scripts/clean-environment.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clean-environment.sh

jobs=$(nproc)

bash scripts/install-dependencies.sh --tests
bash scripts/check-format.sh
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build --parallel "$jobs"
bash scripts/linux-tests.sh build

# The Windows libraries are built once per machine and kept outside the clone.
prefix=${WINDEPS_PREFIX:-$HOME/.cache/tolvane-windows-deps/prefix}
WINCACHE_WORK=${WINCACHE_WORK:-$(dirname "$prefix")/work} bash windows/build-deps.sh "$prefix"
cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake -DWINDEPS_PREFIX="$prefix"
cmake --build build-win --parallel "$jobs"
# -noreset: a server that resets whenever its last client leaves drops a
# program that is still connecting (see tests/support/own_display.cpp).
xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" \
  ctest --test-dir build-win --output-on-failure --parallel "$jobs" --timeout 300
