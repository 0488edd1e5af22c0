#!/usr/bin/env bash
# Runs the Linux test suite of a build tree (build by default) as the test
# command runs it. Each test process starts an X server of its own, so no
# display is needed.
#   scripts/linux-tests.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clean-environment.sh
build=${1:-build}
exec ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
