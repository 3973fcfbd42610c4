#!/usr/bin/env bash
# Builds the Debian packages: a release build for the prefix /usr, packed by CPack into
# build/package/sorvane_<version>_<architecture>.deb and, with Torch, the suggestion engine's
# sorvane-assist_<version>_<architecture>.deb, their library dependencies computed from the
# linked libraries. Install with: sudo apt-get install ./build/package/sorvane*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/package"

"$root/scripts/install-deps.sh" --package
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF -DSORVANE_SANITIZE=OFF -DSORVANE_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -f "$build"/sorvane_*.deb "$build"/sorvane-assist_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" -G DEB
ls "$build"/sorvane*.deb
