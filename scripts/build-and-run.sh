#!/usr/bin/env bash
# Installs what is needed, builds the updater and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh
cmake -S . -B build-run -G Ninja -DBUILD_TESTING=OFF
cmake --build build-run --target Tolvane
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: the updater needs a desktop session to show its window." >&2
  exit 1
fi
exec build-run/app/Tolvane
