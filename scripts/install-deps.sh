#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and their real peers need, and only those
# that are missing, so a fresh machine and CI need no other step. Quiet when everything is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config make
  nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins
  libproj-dev libserialport-dev
  clang libclang-rt-dev
  socat tftpd-hpa libxml2-utils
  fonts-noto-color-emoji
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
