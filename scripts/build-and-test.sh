#!/usr/bin/env bash
# Installs what is needed, builds the updater and its tests, and runs every
# test; GUI tests run on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh --tests
jobs=$(nproc)
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build --parallel "$jobs"
xvfb-run -a -s "-screen 0 1600x1200x24" \
  ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 300
