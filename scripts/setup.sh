#!/usr/bin/env bash
# Installs the Debian packages the build, the application and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-16 libclang-rt-16-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev libfontconfig-dev clang-format-16
  ffmpeg fonts-noto-cjk fonts-noto-color-emoji xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
