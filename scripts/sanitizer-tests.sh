#!/usr/bin/env bash
# Builds the Linux tests with a sanitizer and runs them:
#   scripts/sanitizer-tests.sh thread     (ThreadSanitizer)
#   scripts/sanitizer-tests.sh address    (AddressSanitizer with UndefinedBehaviorSanitizer)
# The suppressions in tests/sanitizers/ cover the system's GUI libraries only.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clean-environment.sh
kind=${1:?usage: $0 thread|address}
supp=$PWD/tests/sanitizers
bash scripts/install-dependencies.sh --tests
cmake -S . -B "build-$kind" -G Ninja -DBUILD_TESTING=ON -DTOLVANE_SANITIZE="$kind"
cmake --build "build-$kind" --parallel "$(nproc)"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp"
export ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$supp/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1
# Each test process starts an X server of its own.
ctest --test-dir "build-$kind" --output-on-failure --parallel "$(nproc)" --timeout 600
