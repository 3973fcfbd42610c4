#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only missing packages are installed, so a second run is quick and quiet.
# Usage: scripts/install-deps.sh [--test] [--package]
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libpng-dev libjpeg-dev libgif-dev libtiff-dev libssl-dev zlib1g-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei
  libtorch-dev libopenblas-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation2 fonts-freefont-ttf fonts-urw-base35
  fonts-comic-neue
  xvfb xauth x11-apps
  clang libclang-rt-14-dev
)
for set in "$@"; do
  case "$set" in
    --test) packages+=(clang-format) ;;
    # Packing (CPack's library dependency scan) and checking the installed files.
    --package) packages+=(dpkg-dev file desktop-file-utils appstream man-db groff-base) ;;
    *) echo "usage: $0 [--test] [--package]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
