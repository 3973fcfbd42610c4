#!/usr/bin/env bash
# Installs what is missing, builds the tool with its suggestion engine and starts it. The first
# start puts the demo samples into the default sample folder beside the executable.
# Usage: scripts/run.sh [--no-engine] [sorvane's own arguments]
#   --no-engine  builds and starts the tool without the suggestion engine: its library is neither
#                built nor loaded (S then says how to add it)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"

engine=ON
if [[ ${1:-} == --no-engine ]]; then
  engine=OFF
  shift
fi

"$root/scripts/install-deps.sh"
options=(-DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF)
targets=(sorvane)
if [[ $engine == ON ]]; then
  # Said every time: the build directory remembers an earlier choice otherwise. The engine is a
  # library of its own that the tool loads from beside it at start (lib/sorvane).
  options+=(-DSORVANE_ASSIST=ON)
  targets+=(sorvane_assist)
fi
# Without the engine the build keeps its configuration (switching it would rebuild everything)
# and only leaves the engine's library out.
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

samples="$build/bin/samples"
if [[ ! -e "$samples" ]]; then
  cp -r "$root/demo/samples" "$samples"
fi
if [[ $engine == OFF ]]; then
  # An engine left from an earlier build is not loaded: an empty name turns it off.
  export SORVANE_ASSIST_LIBRARY=
fi
exec "$build/bin/sorvane" "$@"
