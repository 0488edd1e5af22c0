#!/usr/bin/env bash
# Installs what building and testing the updater needs on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libwxgtk3.2-dev libzip-dev zlib1g-dev libspdlog-dev libboost-stacktrace-dev libssl-dev
  7zip coreutils python3
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev xvfb xauth xdotool imagemagick clang-format git)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
