#!/usr/bin/env bash
# Checks that every C++ file of the tree follows .clang-format; with --fix,
# formats them instead. The test command runs the check.
#   scripts/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
elif ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "Some C++ files are not formatted as .clang-format says: bash scripts/check-format.sh --fix" >&2
  exit 1
fi
