#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and UndefinedBehaviorSanitizer
# with warnings as errors, checks the formatting and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/test"

"$root/scripts/install-deps.sh" --test
# The tests build with clang, in about two thirds of gcc's time under the sanitizers; the package
# builds with gcc, warnings as errors too. A test build of another compiler starts again.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# The benchmarks are no tests, and are left out (build them with -DSORVANE_BENCH=ON).
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DSORVANE_SANITIZE=ON -DSORVANE_WERROR=ON -DSORVANE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

"$root/scripts/check-format.sh"

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)"
